#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// How every program of the suite finds its installation: the start file
// Application.ini in the program's folder names the suite's key in the machine
// hive and the configuration file's name; below that key the installation
// registers its folders (ProgData) and its configurations (Config\<name>, each
// with the folder of its configuration file).
//
// Folders end in "/"; an empty folder stays empty.

// The suite's key below the machine hive, with a trailing backslash.
extern QString RegistryBase;
// The file name of the suite configuration file.
extern QString IniFileName;
// Kept for the suite; nothing here reads it.
extern QString ApplicationName;
// The configuration in use; the application controller fills it from the
// command line.
extern QString ConfigName;

enum TAppPathKind {
    apReports,
    apIni,
    apScript,
    apSQL,
    apTemp,
    apApplication,
    apData,
    apProg,
    apDoc,
    apFR,
    apProgData,
    apInstallPath
};

// The folder of the program file, with a trailing "/". Tests and tools that
// are not the program itself point it at a folder of theirs; an empty text
// returns to the program's own folder.
QString programFolder();
void setProgramFolder(const QString &folder);

// The start file: Application.ini in the program's folder, else the one in
// the system's configuration folders (platform/ConfigFolders.h) where an
// installed program finds it; the program folder's when there is none.
QString startFilePath();
// Empty when the start file or the machine hive exists; otherwise the message
// of a first start on a machine where nothing is set up: the files looked for
// and the folder of the examples.
QString notConfiguredMessage();

// Reads Application.ini (startFilePath()); raises ETarVeloError "Application.ini not found" or
// (after setting the three values to "*") "Application.ini: Fehler beim Lesen".
void LoadApplicationIni();
// The value, loading Application.ini first while it is empty.
QString GetRegistryBase();
QString GetIniFileName();

// The folder registered under `name`: from ProgData when `progData`, else from
// the configuration in use (asking for it when several are registered and
// none is named). Never raises; empty when nothing is registered.
QString ReadPathValue(bool progData, const QString &name);
// Settles which registered configuration is in use, as ReadPathValue does:
// the only one, the one named by ConfigName, or the user's choice. false when
// several are registered and the choice was refused (a tool without windows
// and no or an unknown name: the refusal has been shown); a caller then must
// not go on with the program folder's configuration file.
bool SettleConfiguration();
// The full path of a file in the configuration's folder (else the program folder).
QString ResolveIniPath(const QString &fileName);
// ResolveIniPath(GetIniFileName()); raises what GetIniFileName raises.
QString GetIniFilePath();
// A suite folder, ending in "/", or empty.
QString GetAppPath(TAppPathKind kind);

// The folder of the program's own files: the error log Tarvelo.log and the
// conversion journal, of the program and of tolvane-batch alike. The
// program-data folder (apProgData: DATA/ below the registered ProgPath, when
// that folder exists), else the program's folder.
QString programDataFolder();

// Shows the choice of configurations and returns the chosen index, setting
// ConfigName to that name; -1 when nothing could be chosen.
int ChooseConfiguration(const QStringList &names);

// Replaces every %NAME% by the value of the environment variable NAME; a
// reference to a variable that is not set stays as written.
QString expandEnvironment(const QString &text);
// Appends "/" unless the text is empty or already ends in one.
QString withTrailingSlash(const QString &text);

// The dialog that lets the user choose a configuration: it gets the names and
// returns the index chosen (the dialog has no cancel). The program installs
// its window; a tool without windows installs nothing, and then the choice is
// refused with a message naming the configurations.
using ConfigChoicePrompt = std::function<int(const QStringList &names)>;
// Replaces the prompt; returns the one installed before.
ConfigChoicePrompt setConfigChoicePrompt(ConfigChoicePrompt prompt);

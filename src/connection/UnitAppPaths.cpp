/*
 * Finds the installation's folders and configuration file by going from the start file to the
 * registry. LoadApplicationIni fills RegistryBase and IniFileName, which the getters load on first
 * use; below that base ReadPathValue looks up a folder, either in ProgData or in the configuration
 * that configurationInUse settles. GetAppPath and ResolveIniPath build the final paths on top,
 * with the program folder as a fallback in many cases. ConfigName carries the chosen configuration
 * from one lookup to the next, so the user is not asked again for each folder.
 */
#include "connection/UnitAppPaths.h"

#include "errors/Exceptions.h"
#include "platform/ConfigFolders.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <exception>
#include <optional>
#include <utility>

QString RegistryBase;
QString IniFileName;
QString ApplicationName;
QString ConfigName;

namespace {

// A static inside the function is built on first use, so an override can be set or read whatever
// the order in which other globals are initialised.
QString &programFolderOverride()
{
    static QString folder;
    return folder;
}

ConfigChoicePrompt &installedChoicePrompt()
{
    static ConfigChoicePrompt prompt;
    return prompt;
}

// Unlike withTrailingSlash, this turns an empty key into a lone backslash.
QString withTrailingBackslash(const QString &key) { return key.endsWith(u'\\') ? key : key + u'\\'; }

const QString installationKey = QStringLiteral("SOFTWARE\\Tarvelo Software Engineering");

// A registered folder: expanded, with its trailing "/", empty when empty.
QString finishFolder(const QString &path) { return withTrailingSlash(expandEnvironment(path)); }

} // namespace

QString programFolder()
{
    // An empty override means none is set, and the folder of the running executable is taken.
    const QString &folder = programFolderOverride();
    return withTrailingSlash(folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder);
}

void setProgramFolder(const QString &folder) { programFolderOverride() = folder; }

QString withTrailingSlash(const QString &text)
{
    // Empty has to stay empty: callers read it as "nothing registered", and a bare "/" would name
    // the root folder.
    if (text.isEmpty() || text.endsWith(u'/'))
        return text;
    return text + u'/';
}

QString expandEnvironment(const QString &text)
{
    static const QRegularExpression reference(QStringLiteral("%([^%]+)%"));
    QString result;
    // End of the part of `text` already copied. With A set to x, "%A%/b" matches from 0 to 3, so x
    // is appended, `done` becomes 3 and the rest "/b" follows, giving "x/b". Inserted values are
    // not scanned again.
    qsizetype done = 0;
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(done, match.capturedStart() - done);
        const QByteArray name = match.captured(1).toLocal8Bit();
        // A variable that is set but empty is replaced by nothing; an unset one keeps its percent
        // signs.
        result += qEnvironmentVariableIsSet(name.constData()) ? qEnvironmentVariable(name.constData())
                                                              : match.captured(0);
        done = match.capturedEnd();
    }
    return result + text.mid(done);
}

QString startFilePath()
{
    const QString beside = programFolder() + QStringLiteral("Application.ini");
    if (QFileInfo::exists(beside))
        return beside;
    const QString system = systemConfigFile(QStringLiteral("Application.ini"));
    // With neither file present the path beside the program is returned, and LoadApplicationIni
    // then finds it missing and raises.
    return QFileInfo::exists(system) ? system : beside;
}

QString notConfiguredMessage()
{
    const QString hive = RegistryHive::machine().filePath();
    // Either one is enough to count as set up; the message is for a machine that has neither.
    if (QFileInfo::exists(startFilePath()) || QFileInfo::exists(hive))
        return {};
    const QStringList startFiles = QStringList{programFolder() + QStringLiteral("Application.ini")}
                                   + systemConfigCandidates(QStringLiteral("Application.ini"));
    // With the variable set, just the hive's own path is listed; otherwise the system's candidate
    // places are.
    const QStringList hives = qEnvironmentVariableIsSet("TARVELO_MACHINE_REG")
                                  ? QStringList{hive}
                                  : systemConfigCandidates(QStringLiteral("machine.reg"));
    // the installed layout: <prefix>/bin/tolvane beside <prefix>/share/tolvane
    QString examples = QDir::cleanPath(programFolder() + QStringLiteral("../share/tolvane/examples"));
    if (!QFileInfo::exists(examples))
        examples = QStringLiteral("/usr/share/tolvane/examples");
    // Put before the first entry and between the others, so that each path stands on its own
    // indented line.
    const QString indent = QStringLiteral("\n    ");
    // The three texts go into one arg call, which replaces all markers in a single pass; chained
    // calls would also replace a "%2" or "%3" occurring inside a path.
    return QStringLiteral("Tolvane ist auf diesem Rechner noch nicht eingerichtet.\n\n"
                          "Gesucht wurden die Startdatei%1\nund die Registrierung des Rechners%2\n\n"
                          "Vorlagen für diese Dateien, die Konfigurationsdatei und das Dienstkonto "
                          "liegen in %3 (Anleitung: man tolvane).")
        .arg(indent + startFiles.join(indent), indent + hives.join(indent), examples);
}

void LoadApplicationIni()
{
    const QString path = startFilePath();
    const IniFile ini(path);
    const IniFile::Status status = ini.status();
    // The globals are still untouched here, so a getter whose value is empty tries the file again
    // at its next call.
    if (status == IniFile::Status::Missing)
        throw ETarVeloError(QStringLiteral("Application.ini not found"));
    const QString section = QStringLiteral("Settings");
    if (status == IniFile::Status::Unreadable) {
        // After this the values are no longer empty: the first getter call raises, while later
        // ones return the star values without loading again.
        IniFileName = ApplicationName = QStringLiteral("*");
        RegistryBase = withTrailingBackslash(IniFileName);
        throw ETarVeloError(QStringLiteral("Application.ini: Fehler beim Lesen"));
    }
    RegistryBase =
        withTrailingBackslash(ini.readString(section, QStringLiteral("REGISTRYBASE"), QStringLiteral("*")));
    IniFileName = ini.readString(section, QStringLiteral("INIFILE"), QStringLiteral("*"));
    ApplicationName = ini.readString(section, QStringLiteral("APPLICATIONNAME"), QStringLiteral("*"));
}

QString GetRegistryBase()
{
    // Empty is the mark for "not loaded"; a loaded base has at least its closing backslash.
    if (RegistryBase.isEmpty())
        LoadApplicationIni();
    return RegistryBase;
}

QString GetIniFileName()
{
    if (IniFileName.isEmpty())
        LoadApplicationIni();
    return IniFileName;
}

namespace {

// The key of the registered configurations, with a trailing backslash.
QString configurationsKey() { return withTrailingBackslash(GetRegistryBase() + QStringLiteral("Config")); }

// Declared ahead because configurationInUse calls it; the definition stands in the last unnamed
// namespace below.
int chooseConfiguration(const QStringList &names, bool alwaysTell);

// The registered configuration in use: the only one, the one named by
// ConfigName, or the one chosen now. Empty when none is registered (no key),
// nullopt when none could be chosen.
std::optional<QString> configurationInUse(const RegistryHive &machine, bool alwaysTell)
{
    const QString configKey = configurationsKey();
    if (!machine.keyExists(configKey))
        return QString();
    const QStringList names = machine.subKeys(configKey);
    // A single registered configuration wins even over a different name in ConfigName, which is
    // overwritten.
    if (names.size() == 1) {
        ConfigName = names.first();
        return ConfigName;
    }
    // Letter case does not count in the comparison, and the name is returned as ConfigName spells
    // it, not as registered.
    if (!ConfigName.isEmpty() && names.contains(ConfigName, Qt::CaseInsensitive))
        return ConfigName;
    // A valid choice has also been stored in ConfigName, so the next lookup returns above without
    // asking.
    if (const int index = chooseConfiguration(names, alwaysTell); index >= 0 && index < names.size())
        return names[index];
    return std::nullopt;
}

} // namespace

QString ReadPathValue(bool progData, const QString &name)
{
    QString result;
    try {
        const RegistryHive machine = RegistryHive::machine();
        if (progData) {
            result = machine.readString(GetRegistryBase() + QStringLiteral("ProgData"), name);
        } else {
            const std::optional<QString> chosen = configurationInUse(machine, false);
            // A refused choice and a missing key both come out as an empty folder;
            // SettleConfiguration is the call that tells them apart.
            if (!chosen || chosen->isEmpty())
                return {};
            result = machine.readString(configurationsKey() + *chosen, name);
        }
    } catch (...) {
        // This also catches the errors of LoadApplicationIni, so without a start file the folder
        // is empty and callers can use their fallback.
        return {};
    }
    return withTrailingSlash(result);
}

bool SettleConfiguration()
{
    try {
        // An empty name, meaning that no configurations key exists, still counts as settled;
        // nullopt alone gives false.
        return configurationInUse(RegistryHive::machine(), true).has_value();
    } catch (const std::exception &) {
        return true; // no start file: no registered configurations to choose from
    }
}

QString ResolveIniPath(const QString &fileName)
{
    const QString folder = ReadPathValue(false, QStringLiteral("IniPath"));
    // Expansion runs over folder and file name together, so a %NAME% in the file name is replaced
    // as well.
    return expandEnvironment((folder.isEmpty() ? programFolder() : withTrailingSlash(folder)) + fileName);
}

QString GetIniFilePath() { return ResolveIniPath(GetIniFileName()); }

QString GetAppPath(TAppPathKind kind)
{
    const auto progPath = [] { return ReadPathValue(true, QStringLiteral("ProgPath")); };
    // Folders built on this fall back to the program folder, whereas apProg and apData stay empty
    // when nothing is registered.
    const auto base = [&] {
        const QString prog = progPath();
        return prog.isEmpty() ? programFolder() : prog;
    };
    const auto application = [] {
        const QString path = ReadPathValue(true, QStringLiteral("ApplicationPath"));
        return path.isEmpty() ? programFolder() : path;
    };
    QString path;
    switch (kind) {
    case apReports:
        path = base() + QStringLiteral("Reports");
        break;
    case apScript:
        path = base() + QStringLiteral("Script");
        break;
    case apSQL:
        path = base() + QStringLiteral("SQL");
        break;
    case apTemp:
        path = base() + QStringLiteral("Temp");
        break;
    case apIni: {
        // Tried in turn: the configuration's own folder, Ini below ProgPath, and last the program
        // folder itself, without an Ini below it.
        path = ReadPathValue(false, QStringLiteral("IniPath"));
        if (path.isEmpty()) {
            const QString prog = progPath();
            path = prog.isEmpty() ? programFolder() : prog + QStringLiteral("Ini");
        }
        break;
    }
    case apApplication:
        path = application();
        break;
    case apData:
        path = ReadPathValue(true, QStringLiteral("DataPath"));
        break;
    case apProg:
        path = progPath();
        break;
    case apDoc:
        path = withTrailingSlash(expandEnvironment(application())) + QStringLiteral("Doc/");
        break;
    case apFR:
        path = withTrailingSlash(expandEnvironment(application())) + QStringLiteral("FR/");
        break;
    case apProgData: {
        const QString prog = progPath();
        // Expanded here already, because the folder test needs the real path. The check for an
        // empty `prog` matters: without it "DATA/" would be looked up relative to the working
        // directory.
        const QString data = withTrailingSlash(expandEnvironment(prog)) + QStringLiteral("DATA/");
        path = !prog.isEmpty() && QFileInfo(data).isDir() ? data : QString();
        break;
    }
    case apInstallPath: {
        // Reads a fixed key and not one below RegistryBase, so no start file is needed.
        // ReadPathValue is bypassed, and an exception from the hive reaches the caller.
        const RegistryHive machine = RegistryHive::machine();
        if (machine.valueExists(installationKey, QStringLiteral("Path"))) {
            const QString folder = finishFolder(machine.readString(installationKey, QStringLiteral("Path")));
            path = QFileInfo(folder).isDir() ? folder : QString();
        }
        break;
    }
    }
    // Every kind passes through here: a ProgPath of "/opt/suite" makes apTemp "/opt/suite/Temp"
    // and then "/opt/suite/Temp/", while an empty path stays empty.
    return finishFolder(path);
}

QString programDataFolder()
{
    const QString folder = GetAppPath(apProgData);
    return folder.isEmpty() ? programFolder() : folder;
}

ConfigChoicePrompt setConfigChoicePrompt(ConfigChoicePrompt prompt)
{
    return std::exchange(installedChoicePrompt(), std::move(prompt));
}

namespace {

// ChooseConfiguration; without a window to ask in, the refusal is told every
// time (`alwaysTell`) or once per process (a lookup of each folder asks).
int chooseConfiguration(const QStringList &names, bool alwaysTell)
{
    const ConfigChoicePrompt &prompt = installedChoicePrompt();
    if (!prompt) {
        // Without a window to ask in, the choice has to come from the command line.
        static bool told = false;
        // `told` is shared by all callers: once SettleConfiguration has shown the message, later
        // folder lookups stay quiet.
        if (alwaysTell || !told)
            showMessage(MsgKind::Error,
                        QStringLiteral("Es sind mehrere Konfigurationen eingetragen (%1).\n"
                                       "Bitte geben Sie die gewünschte Konfiguration beim Aufruf an.")
                            .arg(names.join(QStringLiteral(", "))));
        told = true;
        return -1;
    }
    const int index = prompt(names);
    // An index out of range is handed back unchanged and leaves ConfigName alone, so the caller
    // has to check the range, as configurationInUse does.
    if (index >= 0 && index < names.size())
        ConfigName = names[index];
    return index;
}

} // namespace

// Passes false, so without a prompt the message appears only if no earlier call has shown it.
int ChooseConfiguration(const QStringList &names) { return chooseConfiguration(names, false); }

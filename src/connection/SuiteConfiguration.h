#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IniFile;

// The values of the suite configuration file, read once at start-up and kept
// for the suite's programs. Folders end in "/".
struct TSuiteConfiguration
{
    QString Datenbank; // the database connection string
    QString BlobData;
    QString Server;
    QString Programmverzeichnis;
    QString Dateien;
    QString Skript;
    QString Bankdateien;
    QString BankdateiKopie;
    QString Befunde;
    QString Titel;
    QString Reports;
    QString Sicherung;
    QString Serienbriefe;
    QString Steuerdatei;
    QString Vorlagen;
    QString Temp;
    QString PdaPfad;
    QString PdfPfad;
    QString ExchangeDir;
    bool IstServer = false;
    bool HintergrundtasksAus = false; // background tasks switched off
    QString ZivDatei;
    QString ZivExport;
    QString Proxy;
    int Port = 0;
    int Rechnungskreis = 0;
    std::optional<int> FirmaKehrungen;     // empty stands for NULL
    std::optional<int> FirmaExtraRechnung; // empty stands for NULL
    QString ArchivServer;
    QString ArchivPfad;
    QString TreiberMessgeraet[3];
    QString NameMessgeraet[3];
    QString DocVorlage;
    QString OleVorlage;
};

extern TSuiteConfiguration SuiteConfig;

// The user's key below the user hive; "SOFTWARE\Tarvelo\Version\2.0\" until
// the configuration file has been read.
extern QString UserRegistryKey;

// The login the configuration file holds.
struct TConfiguredLogin
{
    QString UserName;
    QString Password;
    QString Role;
};

// The key names of the five menu sections, in file order.
struct TMenuLists
{
    QStringList Rechnung;
    QStringList Buchung;
    QStringList FIBU;
    QStringList Ausgabelisten;
    QStringList Arbeitsplanung;
};

// The login values published for the suite's programs: the user name from the
// configuration file, the rest from the connection parameters or the login
// dialog. RoleKind: 1 ROLLE_MEISTER, 2 ROLLE_LAPTOP, 3 ROLLE_GESELLE, else 0.
struct TLoginValues
{
    QString UserName;
    QString Password;
    QString Role;
    int RoleKind = 0;
    QString Clerk; // Sachbearbeiter of the chosen user
};

extern TLoginValues CurrentLogin;

// The role kind of a role name (letter case does not count).
int RoleKindOf(const QString &role);

// Reads the configuration file into SuiteConfig, UserRegistryKey, the current
// user name and `menus`, writing back the two defaults it lacks, and returns
// the configured login. Raises when the file cannot be read.
TConfiguredLogin ReadSuiteConfiguration(const IniFile &file, TMenuLists &menus);

// The user registry key that a REGISTRY value stands for.
QString UserRegistryKeyFrom(const QString &value);

// The decimal number a text holds; raises ETarVeloError
// "'<text>' ist kein gültiger Integerwert" when it holds none.
int StrToInt(const QString &text);

// The user's federal state: its code, asking for it once when the registry has none.
int GetLand();
// The price-mask number of the federal state; raises "Keine Preismaske vorhanden".
int GetPriceMask();
// The price-mask number of a federal-state code, nullopt for an unknown code.
std::optional<int> PriceMaskOfLand(int code);
// Stores the federal state in the user's key (creating the key with an empty
// default value first when it holds no state yet); raises FileWriteError.
void StoreLand(int code);
// Forgets the cached federal state, so that the next GetLand reads the registry.
void ResetLandCache();

// The federal-state dialog as the start-up sees it: shows it modally (the
// dialog stores the choice itself). The program installs its window; a tool
// without windows installs none, and then the start-up says how to set the
// state instead.
using LandPrompt = std::function<void()>;
// Replaces the prompt; returns the one installed before.
LandPrompt setLandPrompt(LandPrompt prompt);

// The suite configuration file, the user's registry key and the federal state.
#include "StartupEnvironment.h"

#include "errors/Exceptions.h"
#include "forms/FormLand.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPushButton>
#include <QTimer>

namespace {

// Every test gets its own environment, with a registered configuration folder that holds the ini
// file. ReadSuiteConfiguration leaves its results in the globals SuiteConfig, UserRegistryKey and
// CurrentLogin, which the tests inspect; only the menu lists and the login come back through the
// call itself.
class SuiteConfigurationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.writeApplicationIni();
        // These three folders are the bases of the defaults: prog/ for scripts, PDF and Temp,
        // data/ for templates and reports, apps/ for the program folder. They must be set before a
        // test reads the configuration.
        env.setProgData(QStringLiteral("ProgPath"), env.path("prog/"));
        env.setProgData(QStringLiteral("DataPath"), env.path("data/"));
        env.setProgData(QStringLiteral("ApplicationPath"), env.path("apps/"));
        folder = env.registerConfiguration(QStringLiteral("Demo"));
        file = folder + QStringLiteral("Tarvelo.ini");
    }

    // Replaces the whole ini file with the text and reads it at once, so a test can call it
    // repeatedly with different contents. A test that cares about exact bytes writes the file
    // itself.
    TConfiguredLogin read(const QString &text)
    {
        StartupEnvironment::writeText(file, text);
        return ReadSuiteConfiguration(IniFile(file), menus);
    }

    StartupEnvironment env;
    QString folder;
    QString file;
    TMenuLists menus;
};

TEST_F(SuiteConfigurationTest, AFullFileIsReadWithItsTreatments)
{
    // The text mixes the cases on purpose: keys that are missing, blank or "*", values with blanks
    // around them, and folders with and without a closing slash.
    const TConfiguredLogin login =
        read("[Einstellungen]\n"
             "DATENBANK=server:/db/tarvelo.fdb\n"
             "SERVER=/srv\n"
             "PROGRAMMVERZEICHNIS=/opt/tarvelo\n"
             "BANKDATEI_KOPIE=\n"
             "TITEL=*\n"
             "REPORTS=  /reports  \n"
             "SERIENBRIEFE=/briefe/\n"
             "STEUERDATEI= /briefe/steuer.rtf \n"
             "TEMP=/tmp/tarvelo\n"
             "EXCHANGEDIR=/exchange\n"
             "ISTSERVER=ja\n"
             "HINTERGRUNDTASKS=nein\n"
             "REGISTRY=Firma/Tarvelo\n"
             "RECHNUNGSKREIS=4\n"
             "FIRMAKEHRUNGEN=3\n"
             "ROLLE=ROLLE_MEISTER\n"
             "USERNAME=MEISTER\n"
             "PASSWORT= geheim\n"
             "[LiveUpdate]\nPROXY=proxy.local\nPORT=3128\n"
             "[Substitution]\nARCHIVSERVER= archiv \n"
             "[Treiber]\nTREIBER_MESSGERAET2= mess.dll \nNAME_MESSGERAET2=Testo\n"
             "[MENU-Rechnung]\nZweite=1\nErste=2\n[MENU-FIBU]\nExport=1\nOhne Gleichheitszeichen\n");
    const TSuiteConfiguration &c = SuiteConfig;
    EXPECT_EQ(c.Datenbank, QStringLiteral("server:/db/tarvelo.fdb"));
    // The text has no setting for this, so the "*" default remains.
    EXPECT_EQ(c.BlobData, QStringLiteral("*"));
    EXPECT_EQ(c.Server, QStringLiteral("/srv/"));
    EXPECT_EQ(c.Programmverzeichnis, QStringLiteral("/opt/tarvelo/"));
    EXPECT_EQ(c.Dateien, QStringLiteral("*/"));
    EXPECT_EQ(c.Skript, env.path("prog/Script/"));
    // A blank value stays empty here and does not turn into a lone "/".
    EXPECT_EQ(c.BankdateiKopie, QString());
    EXPECT_EQ(c.Titel, QString());
    // The blanks are cut off before the slash is considered: "  /reports  " already ends in a
    // slash, so none is added.
    EXPECT_EQ(c.Reports, QStringLiteral("/reports/"));
    EXPECT_EQ(c.Serienbriefe, QStringLiteral("/briefe/"));
    EXPECT_EQ(c.Steuerdatei, QStringLiteral("/briefe/steuer.rtf"));
    EXPECT_EQ(c.Vorlagen, env.path("data/Vorlagen/"));
    EXPECT_EQ(c.Temp, QStringLiteral("/tmp/tarvelo/"));
    EXPECT_EQ(c.PdaPfad, env.path("prog/DATA/"));
    EXPECT_EQ(c.PdfPfad, env.path("prog/PDF/"));
    EXPECT_EQ(c.ExchangeDir, QStringLiteral("/exchange/"));
    EXPECT_TRUE(c.IstServer);
    // The field has the opposite sense of the key: HINTERGRUNDTASKS=nein sets it to true, while a
    // missing key leaves it false.
    EXPECT_TRUE(c.HintergrundtasksAus);
    // Without settings of their own, both measurement files lie in the TEMP folder, after it
    // received its closing slash.
    EXPECT_EQ(c.ZivDatei, QStringLiteral("/tmp/tarvelo/EMDat.txt"));
    EXPECT_EQ(c.ZivExport, QStringLiteral("/tmp/tarvelo/EMDat.txt"));
    EXPECT_EQ(UserRegistryKey, QStringLiteral("Software\\Tarvelo\\Firma\\Tarvelo\\"));
    EXPECT_EQ(c.Proxy, QStringLiteral("proxy.local"));
    EXPECT_EQ(c.Port, 3128);
    EXPECT_EQ(c.Rechnungskreis, 4);
    // The optional tells a missing number from a stored one: FIRMAKEHRUNGEN=3 holds 3, while the
    // extra invoice company is not in the text and holds nothing.
    EXPECT_EQ(c.FirmaKehrungen, std::optional<int>(3));
    EXPECT_EQ(c.FirmaExtraRechnung, std::nullopt);
    EXPECT_EQ(c.ArchivServer, QStringLiteral("archiv"));
    // The keys count from 1 and the array from 0, so TREIBER_MESSGERAET2 lands at index 1.
    EXPECT_EQ(c.TreiberMessgeraet[1], QStringLiteral("mess.dll"));
    EXPECT_EQ(c.NameMessgeraet[1], QStringLiteral("Testo"));
    // Both document templates follow the configured program folder, not the ProgPath of the
    // environment.
    EXPECT_EQ(c.DocVorlage, QStringLiteral("/opt/tarvelo/NewDoc.doc"));
    EXPECT_EQ(c.OleVorlage, QStringLiteral("/opt/tarvelo/NewOLE.vsd"));
    EXPECT_EQ(login.UserName, QStringLiteral("MEISTER"));
    EXPECT_EQ(login.Password, QStringLiteral("geheim"));
    EXPECT_EQ(login.Role, QStringLiteral("ROLLE_MEISTER"));
    // The login is returned to the caller and also kept in the global, so both must agree.
    EXPECT_EQ(CurrentLogin.UserName, QStringLiteral("MEISTER"));
    // Menu entries are the names before the equals sign, in the order of the file and not
    // alphabetical.
    EXPECT_EQ(menus.Rechnung, (QStringList{"Zweite", "Erste"}));
    // The line without an equals sign in this section is no entry and is skipped.
    EXPECT_EQ(menus.FIBU, QStringList{"Export"});
    EXPECT_TRUE(menus.Buchung.isEmpty());
}

TEST_F(SuiteConfigurationTest, DefaultsOfAnAlmostEmptyFile)
{
    // The two letter settings are given because their defaults would otherwise be written back
    // into the file, which another test covers.
    read("[Einstellungen]\nSERIENBRIEFE=/b/\nSTEUERDATEI=/b/s.rtf\n");
    EXPECT_EQ(SuiteConfig.Datenbank, QStringLiteral("*"));
    // The program folder falls back to ApplicationPath, while Temp below falls back to a folder
    // under ProgPath.
    EXPECT_EQ(SuiteConfig.Programmverzeichnis, env.path("apps/"));
    EXPECT_EQ(SuiteConfig.Reports, env.path("data/Reports/"));
    EXPECT_EQ(SuiteConfig.Temp, env.path("prog/Temp/"));
    EXPECT_EQ(SuiteConfig.ZivDatei, env.path("prog/Temp/EMDat.txt"));
    EXPECT_EQ(SuiteConfig.FirmaKehrungen, std::nullopt);
    EXPECT_FALSE(SuiteConfig.IstServer);
    EXPECT_FALSE(SuiteConfig.HintergrundtasksAus);
    EXPECT_EQ(UserRegistryKey, QStringLiteral("Software\\Tarvelo\\Version\\2.0\\"));
}

// A blank or "*" TEMP becomes the program folder, after the measurement files
// took their defaults from it.
TEST_F(SuiteConfigurationTest, ABlankOrStarTempBecomesTheProgramFolder)
{
    const std::pair<const char *, const char *> cases[] = {{"", "EMDat.txt"}, {"*", "*/EMDat.txt"}};
    for (const auto &[temp, ziv] : cases) {
        read(QStringLiteral(
                 "[Einstellungen]\nPROGRAMMVERZEICHNIS=/opt/t\nTEMP=%1\nSERIENBRIEFE=/b/\nSTEUERDATEI=/s\n")
                 .arg(QLatin1String(temp)));
        EXPECT_EQ(SuiteConfig.Temp, QStringLiteral("/opt/t/")) << temp;
        EXPECT_EQ(SuiteConfig.ZivDatei, QLatin1String(ziv)) << temp;
    }
}

TEST(UserRegistryKey, FromTheRegistrySetting)
{
    const std::pair<const char *, const char *> cases[] = {
        {"*", "Software\\Tarvelo\\Version\\2.0\\"},
        {"   ", "Software\\Tarvelo\\Version\\2.0\\"},
        {"Firma/Filiale", "Software\\Tarvelo\\Firma\\Filiale\\"},
        {"SOFTWARE\\TARVELO\\X", "Software\\Tarvelo\\SOFTWARE\\TARVELO\\X\\"},
        {"Software\\Tarvelo\\\\Y\\", "Software\\Tarvelo\\Y\\"},
        {" Büro", "Software\\Tarvelo\\ Büro\\"},
    };
    for (const auto &[value, key] : cases)
        EXPECT_EQ(UserRegistryKeyFrom(QString::fromUtf8(value)), QString::fromUtf8(key)) << value;
}

// The two defaults written back change only their own line, or add their key
// at the end of the section; every other byte of the file stays.
TEST_F(SuiteConfigurationTest, TheWriteBacksKeepEveryOtherLine)
{
    // The bytes mix CRLF and LF, trailing blanks, a semicolon inside a value and a Latin-1 ü
    // (\xfc), so that any normalising or re-encoding of the file would show up in the comparison.
    const QByteArray before = "; Tarvelo-Konfiguration\r\n"
                              "[Einstellungen]\r\n"
                              "DATENBANK = /db/t.fdb   \r\n"
                              "STEUERDATEI=*\r\n"
                              "TITEL=B\xfcro\r\n"
                              "\r\n"
                              "[Treiber]\n"
                              "NAME_MESSGERAET1=Testo ; kein Kommentar\n"
                              "[MENU-Rechnung]\r\n"
                              "Eintrag\r\n";
    // Written as raw bytes and not through read(), because the line ends and the single-byte ü
    // must reach the file unchanged.
    ASSERT_TRUE(writeFileBytes(file, before));
    ReadSuiteConfiguration(IniFile(file), menus);
    const QString data = env.path("data/");
    EXPECT_EQ(SuiteConfig.Serienbriefe, data + QStringLiteral("Serienbriefe/"));
    EXPECT_EQ(SuiteConfig.Steuerdatei, data + QStringLiteral("Serienbriefe/Steuerdat.rtf"));
    const QByteArray after = readFileBytes(file);
    QByteArray expected = before;
    // STEUERDATEI exists with "*", so its value is replaced in place and the line keeps its CRLF.
    expected.replace("STEUERDATEI=*\r\n",
                     "STEUERDATEI=" + (data + "Serienbriefe/Steuerdat.rtf").toLatin1() + "\r\n");
    // SERIENBRIEFE is missing, so it is added after TITEL, the last entry of the section, and
    // before the blank line that separates it from [Treiber].
    expected.replace("TITEL=B\xfcro\r\n",
                     "TITEL=B\xfcro\r\nSERIENBRIEFE=" + (data + "Serienbriefe/").toLatin1() + "\r\n");
    EXPECT_EQ(after, expected);

    // A second start finds both keys and writes nothing.
    ReadSuiteConfiguration(IniFile(file), menus);
    EXPECT_EQ(readFileBytes(file), after);
    EXPECT_EQ(SuiteConfig.Titel, QStringLiteral("Büro"));
}

TEST_F(SuiteConfigurationTest, AnUnreadableFileRaises)
{
    // A folder in place of the file cannot be opened as a file, whatever rights the user running
    // the test has.
    ASSERT_TRUE(QDir().mkpath(file));
    try {
        ReadSuiteConfiguration(IniFile(file), menus);
        // Without this the test would pass when nothing is raised, since the checks sit in the
        // handler.
        ADD_FAILURE() << "nothing raised";
    } catch (const ETarVeloError &e) {
        EXPECT_TRUE(e.Message().contains(file)) << e.what();
    }
}

// Works on the registry of a fresh environment, where the state is the text value "Land" below
// UserRegistryKey. The recorder collects the message boxes a test causes, so that their number and
// wording can be checked.
class LandTest : public ::testing::Test
{
protected:
    // Takes text and not a number, so that a test can also store something that is no number.
    void storeLand(const QString &value)
    {
        RegistryHive::user().writeString(UserRegistryKey, QStringLiteral("Land"), value);
    }
    QString storedLand() { return RegistryHive::user().readString(UserRegistryKey, QStringLiteral("Land")); }

    StartupEnvironment env;
    MessageRecorder messages;
};

TEST_F(LandTest, AStoredStateGivesItsPriceMaskWithoutAsking)
{
    storeLand(QStringLiteral("4"));
    int asked = 0;
    // The prompt only counts its calls; with a stored state it must not run at all.
    setLandPrompt([&] { ++asked; });
    EXPECT_EQ(GetPriceMask(), 544);
    storeLand(QStringLiteral("0"));
    EXPECT_EQ(GetLand(), 4); // cached for the run
    EXPECT_EQ(asked, 0);
}

TEST_F(LandTest, EveryCodeTheDialogCanStoreHasAPriceMask)
{
    TFOLand dialog;
    // The codes in the order of the buttons, which is not ascending. A button added to the dialog
    // must be added here too, and its code needs a price mask.
    const QList<int> codes{0, 6, 1, 2, 3, 7, 8, 4, 5, 10};
    QList<int> ids;
    for (QAbstractButton *button : dialog.RGLandItems->buttons())
        ids << dialog.RGLandItems->id(button);
    EXPECT_EQ(ids, codes);
    for (int code : codes)
        EXPECT_TRUE(PriceMaskOfLand(code).has_value()) << code;
    EXPECT_EQ(PriceMaskOfLand(5), 123);
    // No button carries 9, yet a registry value of 9 still finds a mask, the same one as 5.
    EXPECT_EQ(PriceMaskOfLand(9), 123);
    // -1 is what the button group reports when nothing is checked, so it must not map to a mask.
    EXPECT_EQ(PriceMaskOfLand(-1), std::nullopt);
    EXPECT_EQ(PriceMaskOfLand(11), std::nullopt);
}

TEST_F(LandTest, WithoutAStateTheDialogAsksAndStoresTheChoice)
{
    installLandDialog();
    bool stayedOpen = false;
    // GetPriceMask blocks while the dialog is open, so the clicks are queued beforehand and run
    // inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TFOLand *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->RGLandItems->checkedId(), -1);
        // OK without a choice must show the message and keep the dialog open. The visibility is
        // read at once, before the second OK closes it.
        dialog->BtnOK->click();
        stayedOpen = dialog->isVisible();
        dialog->RGLandItems->button(5)->click(); // Vorarlberg
        dialog->BtnOK->click();
    });
    EXPECT_EQ(GetPriceMask(), 123);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.texts(), QStringList{"Sie müssen zuerst ihr Bundesland angeben !"});
    EXPECT_EQ(storedLand(), QStringLiteral("5"));
    EXPECT_TRUE(RegistryHive::user().valueExists(UserRegistryKey, QString()));
}

TEST_F(LandTest, ARegistryThatCannotBeWrittenWarnsAndLeavesNoPriceMask)
{
    ASSERT_TRUE(QDir().mkpath(env.path("home/tarvelo/user.reg"))); // cannot be replaced by a file
    TFOLand dialog;
    dialog.RGLandItems->button(2)->click();
    // The handler is called directly, so no event loop is needed and the result can be read
    // afterwards.
    dialog.BtnOKClick();
    // The dialog closes as accepted even though nothing could be stored; the user only gets the
    // warning.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_EQ(messages.messages()[0].kind, MsgKind::Warning);
    EXPECT_EQ(messages.texts()[0], QStringLiteral("Registry konnte nicht geschrieben werden.\r\n"
                                                  "Registryeinträge müssen manuell durchgeführt werden."));
}

TEST_F(LandTest, NoStateAndNoDialogOrAClosedDialogLeaveNoPriceMask)
{
    // Turns the outcome into text, so that a missing exception fails the comparison with a
    // readable value.
    const auto priceMaskError = [] {
        try {
            GetPriceMask();
        } catch (const ETarVeloError &e) {
            return e.Message();
        }
        return QStringLiteral("<nothing raised>");
    };
    EXPECT_EQ(priceMaskError(), QStringLiteral("Keine Preismaske vorhanden"));
    ASSERT_EQ(messages.messages().size(), 1); // the tool without windows says where the state goes
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("Land")));

    // Forgets what the first part left behind, so the next call looks for the state again as a new
    // run would.
    ResetLandCache();
    int asked = 0;
    // A prompt that stores nothing behaves like a dialog closed without a choice. It is asked once
    // and not repeated, then the error follows.
    setLandPrompt([&] { ++asked; });
    EXPECT_EQ(priceMaskError(), QStringLiteral("Keine Preismaske vorhanden"));
    EXPECT_EQ(asked, 1);

    storeLand(QStringLiteral("vier"));
    ResetLandCache();
    // Text that is no number already fails in GetLand, before a price mask is looked up.
    EXPECT_THROW(GetLand(), ETarVeloError);
}

} // namespace

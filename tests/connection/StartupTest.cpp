// The whole connection start-up of the main data module on a real suite
// database: configuration, login (with the dialog answered through its seam),
// options, price mask and VAT rate, and the failures on the way.
#include "StartupEnvironment.h"

#include "FirebirdServer.h"
#include "RecordingErrorHandler.h"
#include "TestDatabase.h"

#include "connection/Daten.h"
#include "connection/DatenDBGetRole.h"
#include "connection/LoginPrompt.h"
#include "errors/Exceptions.h"
#include "modulebase/DataErrorHandling.h"
#include "options/Options.h"
#include "platform/MessageBox.h"

#include <QFile>

#include <memory>

namespace {

const QString configuredUserKey = QStringLiteral("Software\\Tarvelo\\Version\\2.0\\");

// A test writes the configuration file, sets loginAnswer if the dialog is to be answered, and
// calls start(); it then looks at dm, the recorded messages and requests, and the process-wide
// login, option and VAT values. Those values outlive dm, so a test that starts several times has
// to reset what the next start must read anew. Members are destroyed in reverse order, so env, and
// with it the temporary folder, goes last.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.writeApplicationIni();
        configFolder = env.registerConfiguration(QStringLiteral("Demo"));
        // Land is set so that the start does not ask for it;
        // WithoutAFederalStateTheStartEndsWithTheMissingPriceMask replaces it with -1.
        RegistryHive::user().writeString(configuredUserKey, QStringLiteral("Land"), QStringLiteral("0"));
        ClearOptions();
        database = std::make_unique<TestDatabase>();
        // 19.5 differs from the fallback of 20.0, so a test can tell a rate that was read from one
        // that was not.
        database->sql().execute(QStringLiteral("UPDATE KontoName SET Ust_Proz = 19.5 WHERE ID = 150"));
        prepareDatabase(database->sql());
        database->closeSql();
        // The prompt is process-wide and captures this, which is why the previous one is kept and
        // put back in TearDown(). An empty loginAnswer acts as a cancelled dialog.
        previousPrompt = setLoginPrompt([this](const LoginRequest &request) -> std::optional<LoginAnswer> {
            requests << request;
            return loginAnswer;
        });
    }
    void TearDown() override
    {
        // dm is null when start() raised or the test already released it. Shutdown comes before
        // the destructor, and the prompt is put back only when no module is left that could call
        // it.
        if (dm)
            dm->Shutdown();
        dm.reset();
        setLoginPrompt(previousPrompt);
        ClearOptions();
    }

    virtual void prepareDatabase(TestConnection &) {}

    // Writes the file that Application.ini names, in the folder of "Demo". An empty user or
    // password leads to the login dialog. The four-argument arg() replaces all places in one pass,
    // so a "%1" inside a value would stay untouched.
    void writeConfiguration(const QString &user, const QString &password, const QString &database,
                            const QString &role = QStringLiteral("ROLLE_MEISTER"))
    {
        StartupEnvironment::writeText(
            configFolder + QStringLiteral("Tarvelo.ini"),
            QStringLiteral("[Einstellungen]\r\nDATENBANK=%1\r\nUSERNAME=%2\r\nPASSWORT=%3\r\nROLLE=%4\r\n"
                           "SERIENBRIEFE=/b/\r\nSTEUERDATEI=/b/s.rtf\r\n")
                .arg(database, user, password, role));
    }
    // The default, readable by the owner alone, is what the module accepts; the rights are set
    // after writing because the file must exist first.
    void writeServiceAccount(QFileDevice::Permissions permissions = QFileDevice::ReadOwner
                                                                    | QFileDevice::WriteOwner)
    {
        const QString file = TDMDBGetRole::serviceAccountFile();
        StartupEnvironment::writeText(file,
                                      QStringLiteral("[ServiceAccount]\nUser=TVLOGIN\nPassword=dienst\n"));
        QFile::setPermissions(file, permissions);
    }

    // Create() may raise, and then dm keeps its old value. reset() deletes an old module only
    // after the new one stands, so tests that start repeatedly empty dm first; otherwise two main
    // modules would exist at once.
    void start() { dm.reset(TDMDBBasis::Create<TDM>()); }
    bool connected() const { return dm && dm->DB->Connected(); }

    StartupEnvironment env;
    QString configFolder;
    std::unique_ptr<TestDatabase> database;
    MessageRecorder messages;
    RecordingErrorHandler errors;
    std::unique_ptr<TDM> dm;
    LoginPrompt previousPrompt;
    QList<LoginRequest> requests;
    std::optional<LoginAnswer> loginAnswer;
};

TEST_F(StartupTest, ACompleteLoginInTheConfigurationConnectsWithoutTheDialog)
{
    // The role is written in lower case: it goes into the connection parameters unchanged, yet
    // RoleKind is still recognised as 1.
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("geheim"), database->path(),
                       QStringLiteral("rolle_meister"));
    start();
    ASSERT_TRUE(connected()) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_FALSE(dm->StartFailed);
    EXPECT_EQ(ConnectionModule, dm.get());
    EXPECT_EQ(DM, dm.get());
    EXPECT_EQ(dm->DB->DBParams(),
              (QStringList{"user_name=MEISTER", "password=geheim", "sql_role_name=rolle_meister"}));
    EXPECT_EQ(CurrentLogin.UserName, QStringLiteral("MEISTER"));
    EXPECT_EQ(CurrentLogin.RoleKind, 1);
    EXPECT_TRUE(OptionsLoaded);
    EXPECT_EQ(GetOptionText(Option::DB_VERSION), QStringLiteral("2.1.0"));
    EXPECT_EQ(PriceMask, 165);
    EXPECT_DOUBLE_EQ(VatRate, 19.5);
    EXPECT_TRUE(errors.calls.isEmpty());
    // the suite's export handler rides along, unused by this program
    EXPECT_EQ(dm->CSV->objectName(), QStringLiteral("CSV"));
    EXPECT_EQ(dm->CSV->Trennzeichen(), QLatin1Char(';'));
}

TEST_F(StartupTest, WithoutAPasswordTheDialogIsAskedWithTheDatabaseUsers)
{
    writeServiceAccount();
    // The empty password makes the login incomplete, so the dialog opens with MEISTER as the
    // proposed user. The answer then names another user, and the parameters, role and clerk number
    // must all follow the answer.
    writeConfiguration(QStringLiteral("MEISTER"), QString(), database->path(), QString());
    loginAnswer = LoginAnswer{QStringLiteral("GESELLE"), QStringLiteral("pw")};
    start();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].databaseName, database->path());
    EXPECT_EQ(requests[0].user, QStringLiteral("MEISTER"));
    EXPECT_EQ(requests[0].users, (QStringList{"MEISTER", "GESELLE", "LAPTOP"}));
    ASSERT_TRUE(connected()) << messages.texts().join('|').toStdString();
    EXPECT_EQ(dm->DB->DBParams(),
              (QStringList{"user_name=GESELLE", "password=pw", "sql_role_name=ROLLE_GESELLE"}));
    EXPECT_EQ(CurrentLogin.RoleKind, 3);
    EXPECT_EQ(CurrentLogin.Clerk, QStringLiteral("2"));
    EXPECT_EQ(CurrentLogin.Password, QStringLiteral("pw"));
}

TEST_F(StartupTest, ACancelledDialogEndsTheStartQuietly)
{
    writeServiceAccount();
    // A password without a user is incomplete as well. loginAnswer stays empty, so the prompt
    // reports a cancel.
    writeConfiguration(QString(), QStringLiteral("geheim"), database->path());
    start();
    EXPECT_EQ(requests.size(), 1);
    EXPECT_FALSE(connected());
    EXPECT_TRUE(dm->StartFailed);
    EXPECT_TRUE(dm->DB->DBParams().isEmpty());
    EXPECT_TRUE(messages.messages().isEmpty());
}

// A service account that others may read is not used: no users are listed,
// no role is found, and without its role the user may not read the options.
TEST_F(StartupTest, AServiceAccountFileOthersCanReadIsRefused)
{
    writeServiceAccount(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    writeConfiguration(QStringLiteral("MEISTER"), QString(), database->path());
    loginAnswer = LoginAnswer{QStringLiteral("MEISTER"), QStringLiteral("pw")};
    start();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].users.isEmpty());
    ASSERT_EQ(messages.messages().size(), 2);
    EXPECT_TRUE(messages.texts()[0].contains(TDMDBGetRole::serviceAccountFile()));
    EXPECT_FALSE(messages.texts()[0].contains(QStringLiteral("dienst")));
    // The configuration names ROLLE_MEISTER, but after a dialog the role comes from the user's
    // entry in the database; that lookup needs the service account, so the role stays empty here
    // and reading the options is refused.
    EXPECT_EQ(dm->DB->DBParams().last(), QStringLiteral("sql_role_name="));
    EXPECT_EQ(messages.texts()[1], QStringLiteral("User hat keine Zugriffsberechtigung!"));
    EXPECT_FALSE(connected());
}

// Without the column, a statement asking for the clerk number fails, and the module has to list
// the users without it.
class StartupWithoutClerkColumn : public StartupTest
{
    void prepareDatabase(TestConnection &sql) override
    {
        sql.execute(QStringLiteral("ALTER TABLE DBUSER DROP Sachbearbeiter"));
    }
};

TEST_F(StartupWithoutClerkColumn, TheUserListComesFromTheShorterStatement)
{
    writeServiceAccount();
    writeConfiguration(QString(), QString(), database->path());
    loginAnswer = LoginAnswer{QStringLiteral("LAPTOP"), QStringLiteral("pw")};
    start();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].users, (QStringList{"MEISTER", "GESELLE", "LAPTOP"}));
    EXPECT_TRUE(connected());
    EXPECT_EQ(CurrentLogin.RoleKind, 2);
    EXPECT_EQ(CurrentLogin.Clerk, QString());
}

// Every failure to connect says what it is: a wrong password as the
// configuration's login, a server that cannot be reached, a database that
// cannot be opened and a failing client library each in their own words.
TEST_F(StartupTest, AFailedConnectIsNamedByItsKind)
{
    // The host/port form with port 1, where normally nothing listens, so the connect is refused
    // instead of running into a long wait.
    const QString unreachable = QStringLiteral("127.0.0.1/1:") + database->path();
    struct Case
    {
        const char *name;
        QString databaseName;
        QString expectedStart;
    } cases[] = {
        {"a server that cannot be reached", unreachable,
         QStringLiteral("Der Datenbankserver von \"%1\" ist nicht erreichbar:\r").arg(unreachable)},
        {"a database file that is not there", env.path("fehlt.fdb"),
         QStringLiteral("Die Datenbank \"%1\" konnte nicht geöffnet werden:\r").arg(env.path("fehlt.fdb"))},
        {"a name that makes the client take another library", env.path("tarvelo.gdb"),
         QStringLiteral("Die Verbindung zur Datenbank \"%1\" konnte nicht hergestellt werden:\r")
             .arg(env.path("tarvelo.gdb"))},
    };
    for (const Case &c : cases) {
        messages.clear();
        writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("geheim"), c.databaseName);
        start();
        EXPECT_FALSE(connected()) << c.name;
        EXPECT_TRUE(dm->StartFailed) << c.name;
        ASSERT_EQ(messages.texts().size(), 1) << c.name;
        EXPECT_TRUE(messages.texts()[0].startsWith(c.expectedStart))
            << c.name << ": " << messages.texts()[0].toStdString();
        EXPECT_FALSE(messages.texts()[0].contains(QStringLiteral("Username oder Paßwort"))) << c.name;
        EXPECT_FALSE(messages.texts()[0].contains(QStringLiteral("geheim"))) << c.name;
        dm.reset();
        // The configuration read in this round is process-wide; it is emptied so that the next
        // start takes the new database name. The login prompt is not touched by this.
        StartupEnvironment::resetValues();
    }
}

// The connection parameters take 255 bytes a value: a longer user name,
// password or role is refused with a message, never cut.
TEST_F(StartupTest, ACredentialLongerThan255CharactersIsRefusedNotCut)
{
    // One character over the limit; the last case takes exactly 255. The local connection does not
    // check passwords, so the one made of 255 "p" connects.
    const QString tooLong(256, u'A');
    struct Case
    {
        const char *name;
        QString user, password, role;
        const char *expected; // nullptr: connects
    } cases[] = {
        {"user name", tooLong, QStringLiteral("geheim"), QStringLiteral("ROLLE_MEISTER"), "Der Benutzername"},
        {"password", QStringLiteral("MEISTER"), tooLong, QStringLiteral("ROLLE_MEISTER"), "Das Passwort"},
        {"role", QStringLiteral("MEISTER"), QStringLiteral("geheim"), tooLong, "Die Rolle"},
        {"255 characters fit", QStringLiteral("MEISTER"), QString(255, u'p'), QStringLiteral("ROLLE_MEISTER"),
         nullptr},
    };
    for (const Case &c : cases) {
        messages.clear();
        writeConfiguration(c.user, c.password, database->path(), c.role);
        start();
        if (!c.expected) {
            EXPECT_TRUE(connected()) << c.name << ": " << messages.texts().join('|').toStdString();
        } else {
            EXPECT_FALSE(connected()) << c.name;
            // The refusal comes before any parameter is set, since a cut value could name another
            // user or role.
            EXPECT_TRUE(dm->DB->DBParams().isEmpty()) << c.name;
            ASSERT_EQ(messages.texts().size(), 1) << c.name;
            EXPECT_TRUE(messages.texts()[0].startsWith(QString::fromUtf8(c.expected)
                                                       + QStringLiteral(" ist länger als 255 Zeichen")))
                << messages.texts()[0].toStdString();
            EXPECT_FALSE(messages.texts()[0].contains(tooLong)) << c.name;
        }
        EXPECT_TRUE(requests.isEmpty()) << c.name;
        dm->Shutdown();
        dm.reset();
        StartupEnvironment::resetValues();
        ClearOptions();
    }
}

// The clerk number belongs to the entry the user field names: the selected
// one when its text is the user exactly (two users may differ only in letter
// case), else the first equal without regard to case.
TEST_F(StartupTest, TheClerkNumberIsTheOneOfTheEntryTheUserFieldNames)
{
    // The new row is listed last, as entry 3, behind MEISTER, GESELLE and LAPTOP, and differs from
    // entry 0 only in letter case.
    database->sql().execute(QStringLiteral(
        "INSERT INTO DBUSER (NAME, ROLLE, Sachbearbeiter) VALUES ('Meister', 'ROLLE_MEISTER', 9)"));
    const QString meisterClerk =
        database->sql().value(QStringLiteral("SELECT Sachbearbeiter FROM DBUSER WHERE NAME = 'MEISTER'"));
    database->closeSql();
    writeServiceAccount();
    // The third value of the answer is the selected entry, -1 for none. "Meister" with entry 3
    // matches exactly and gives 9. The same text with -1 finds MEISTER first when case is ignored
    // and gives that clerk. "MEISTER" with entry 3 does not match the selection, so the search
    // again ends at entry 0. "geselle" finds GESELLE and its 2.
    struct Case
    {
        const char *name;
        LoginAnswer answer;
        QString clerk;
    } cases[] = {
        {"the selected entry", {QStringLiteral("Meister"), QStringLiteral("pw"), 3}, QStringLiteral("9")},
        {"typed, not selected", {QStringLiteral("Meister"), QStringLiteral("pw"), -1}, meisterClerk},
        {"the selection is another spelling",
         {QStringLiteral("MEISTER"), QStringLiteral("pw"), 3},
         meisterClerk},
        {"typed in other letter case",
         {QStringLiteral("geselle"), QStringLiteral("pw"), -1},
         QStringLiteral("2")},
    };
    for (const Case &c : cases) {
        writeConfiguration(QStringLiteral("MEISTER"), QString(), database->path());
        requests.clear();
        loginAnswer = c.answer;
        start();
        ASSERT_EQ(requests.size(), 1) << c.name;
        EXPECT_EQ(requests[0].users, (QStringList{"MEISTER", "GESELLE", "LAPTOP", "Meister"})) << c.name;
        EXPECT_EQ(CurrentLogin.Clerk, c.clerk) << c.name;
        dm->Shutdown();
        dm.reset();
        StartupEnvironment::resetValues();
        ClearOptions();
    }
}

// Reading the user list fails at its third row: the dialog lists every user
// once, each with the clerk number of its own row (none, from the shorter
// statement).
class StartupWithAUserListFailingHalfWay : public StartupTest
{
    void prepareDatabase(TestConnection &sql) override
    {
        // The computed column gives 7 for MEISTER and GESELLE, while casting the text LAPTOP to a
        // number fails when that row is read. By then two names with clerk 7 are already in hand,
        // and the shorter statement starts over from the first row.
        sql.execute({QStringLiteral("ALTER TABLE DBUSER DROP Sachbearbeiter"),
                     QStringLiteral("ALTER TABLE DBUSER ADD Sachbearbeiter COMPUTED BY "
                                    "(CASE WHEN NAME = 'LAPTOP' THEN CAST(NAME AS INTEGER) ELSE 7 END)")});
    }
};

TEST_F(StartupWithAUserListFailingHalfWay, NamesAndClerkNumbersStayInStep)
{
    writeServiceAccount();
    writeConfiguration(QString(), QString(), database->path());
    loginAnswer = LoginAnswer{QStringLiteral("GESELLE"), QStringLiteral("pw"), 1};
    start();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].users, (QStringList{"MEISTER", "GESELLE", "LAPTOP"}));
    EXPECT_TRUE(connected()) << messages.texts().join('|').toStdString();
    // Entry 1 was read with clerk 7 before the failure; an empty value shows that this first
    // attempt was discarded.
    EXPECT_EQ(CurrentLogin.Clerk, QString());
}

TEST_F(StartupTest, AMissingOrUnreadableConfigurationFileIsReportedByName)
{
    const QString file = configFolder + QStringLiteral("Tarvelo.ini");
    // The first round has no file at all, the second a folder under its name. Both must end in the
    // same message, without a dialog, and the file is tried again on each start.
    for (bool unreadable : {false, true}) {
        if (unreadable) {
            ASSERT_TRUE(QDir().mkpath(file));
        }
        messages.clear();
        start();
        EXPECT_FALSE(connected());
        EXPECT_TRUE(dm->StartFailed);
        EXPECT_EQ(messages.texts(), QStringList{"Fehler beim Lesen der Datei \"Tarvelo.ini\""});
        EXPECT_TRUE(requests.isEmpty());
        dm.reset();
    }
}

TEST_F(StartupTest, TwoConfigurationsAreChosenFromOnceAndTheCommandLineNameNeedsNoChoice)
{
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    const QString other = env.registerConfiguration(QStringLiteral("Zweite"));
    QFile::copy(configFolder + QStringLiteral("Tarvelo.ini"), other + QStringLiteral("Tarvelo.ini"));
    int asked = 0;
    setConfigChoicePrompt([&](const QStringList &names) {
        ++asked;
        return static_cast<int>(names.indexOf(QStringLiteral("Zweite")));
    });
    start();
    EXPECT_TRUE(connected());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ConfigName, QStringLiteral("Zweite"));
    dm->Shutdown();
    dm.reset();

    // Stands for a name given on the command line, in other letter case than the registered
    // "Demo"; the count of questions must stay at one.
    ConfigName = QStringLiteral("demo");
    start();
    EXPECT_TRUE(connected());
    EXPECT_EQ(asked, 1);
}

// DB_VERSION decides whether the rate is read: below 2.0.0 it is 20.0.
TEST_F(StartupTest, TheVatRateDependsOnTheDatabaseVersion)
{
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    // As VersionNumber() counts, 1.9.12 is 1009012 and lies below 2000000, giving 20.0; 2.0.0 is
    // exactly 2000000 and takes the 19.5 from the database; an empty version counts as 0; "3" is
    // 3000000.
    const std::pair<const char *, double> cases[] = {
        {"1.9.12", 20.0}, {"2.0.0", 19.5}, {"", 20.0}, {"3", 19.5}};
    for (const auto &[version, rate] : cases) {
        {
            TestConnection sql(database->path());
            sql.execute(
                QStringLiteral("UPDATE OPTIONS SET WERT = '%1' WHERE NAME = 'DB_VERSION'").arg(version));
        }
        ClearOptions();
        // A value no case expects, so a rate left from the round before cannot pass for a new one.
        // ClearOptions() above makes the start read DB_VERSION again.
        VatRate = -1;
        start();
        ASSERT_TRUE(connected());
        EXPECT_DOUBLE_EQ(VatRate, rate) << version;
        dm->Shutdown();
        dm.reset();
    }

    TestConnection(database->path()).execute("UPDATE OPTIONS SET WERT = '2.x' WHERE NAME = 'DB_VERSION'");
    ClearOptions();
    // The version that is no number raises out of Create(); dm was emptied before and stays null,
    // and neither global pointer may keep the address of the module that failed.
    EXPECT_THROW(start(), ETarVeloError);
    EXPECT_EQ(DM, nullptr);
    EXPECT_EQ(ConnectionModule, nullptr);
}

TEST(VersionNumber, DottedVersions)
{
    const std::pair<const char *, int> cases[] = {
        {"2.1.3", 2001003}, {"2", 2000000},       {"1.9", 1009000},    {"", 0},
        {"2..1", 2001000},  {" 2 . 1 ", 2001000}, {"1.2.3.4", 1002003}};
    for (const auto &[text, number] : cases)
        EXPECT_EQ(VersionNumber(QLatin1String(text)), number) << text;
    EXPECT_THROW(VersionNumber(QStringLiteral("2.a")), ETarVeloError);
}

class StartupWithoutVatRight : public StartupTest
{
    void prepareDatabase(TestConnection &sql) override
    {
        sql.execute(QStringLiteral("REVOKE ALL ON KontoName FROM ROLE ROLLE_MEISTER"));
    }
};

TEST_F(StartupWithoutVatRight, AFailingVatQueryIsHandedToTheErrorHandlerAndGives20)
{
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    start();
    EXPECT_TRUE(connected());
    EXPECT_DOUBLE_EQ(VatRate, 20.0);
    // -551 is Firebird's code for a missing right. The failure goes to the handler together with
    // the name of the query, the start goes on with 20.0 and the user sees no message.
    EXPECT_EQ(errors.calls, QStringList{"HandleDataSetError -551 SPGetUstProz"});
    EXPECT_TRUE(messages.messages().isEmpty());
}

// As in the program: the error-handling module exists before DM, gets DM's
// transaction after the start and records the failing VAT query.
TEST_F(StartupWithoutVatRight, TheErrorHandlingModuleGetsTheMainTransactionAndTheError)
{
    std::unique_ptr<TDMErrorHandling> handling(TDMFIBVater::Create<TDMErrorHandling>());
    ASSERT_EQ(ErrorHandler, handling.get());
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    start();
    ASSERT_TRUE(connected());
    EXPECT_EQ(handling->Transaction(), dm->Transaction);
    EXPECT_DOUBLE_EQ(VatRate, 20.0);
    EXPECT_EQ(handling->GetSQLCode(), -551);
    // dm has to end while the error-handling module, which was given its transaction, still
    // exists; left to TearDown(), it would end only after this local is gone.
    dm->Shutdown();
    dm.reset();
    handling.reset();
}

class StartupWithoutOptionsRight : public StartupTest
{
    void prepareDatabase(TestConnection &sql) override
    {
        sql.execute(QStringLiteral("REVOKE ALL ON OPTIONS FROM ROLE ROLLE_MEISTER"));
    }
};

TEST_F(StartupWithoutOptionsRight, OptionsThatCannotBeReadEndTheStart)
{
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    start();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(dm->StartFailed);
    EXPECT_FALSE(OptionsLoaded);
    EXPECT_EQ(messages.texts(), QStringList{"User hat keine Zugriffsberechtigung!"});
}

TEST_F(StartupTest, WithoutAFederalStateTheStartEndsWithTheMissingPriceMask)
{
    // Replaces the "0" from SetUp(). The prompt below is asked but sets nothing, so the start
    // finds no price mask and raises.
    RegistryHive::user().writeString(configuredUserKey, QStringLiteral("Land"), QStringLiteral("-1"));
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    int asked = 0;
    setLandPrompt([&] { ++asked; });
    try {
        start();
        ADD_FAILURE() << "started";
    } catch (const ETarVeloError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Keine Preismaske vorhanden"));
    }
    EXPECT_EQ(asked, 1);
}

// The per-user options: registry values win over OPTIONS unless the user's
// LoadFromDatabase is "1"; changed options go back to the registry at the end.
TEST_F(StartupTest, PerUserOptionsWinUnlessLoadFromDatabaseAndAreSavedAtShutdown)
{
    // Searches for the first option number below 256 that is kept per user and has a name, so the
    // test depends on no particular option. The assertion after it catches a search without a
    // result, which leaves 256.
    int number = 1;
    while (number < 256 && (!IsUserOption(number) || GetOptionName(number).isEmpty()))
        ++number;
    ASSERT_LT(number, 256);
    const QString key = GetOptionName(number);
    TestConnection(database->path())
        .execute(
            QStringLiteral("UPDATE OR INSERT INTO OPTIONS (NAME, WERT) VALUES ('%1', '7') MATCHING (NAME)")
                .arg(key));
    const QString options = configuredUserKey + QStringLiteral("Options");
    // Three different values show the source: 7 comes from the database, 9 from the registry, 8 is
    // set by the program.
    RegistryHive::user().writeString(options, key, QStringLiteral("9"));
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());

    start();
    ASSERT_TRUE(connected());
    EXPECT_EQ(GetOptionText(number), QStringLiteral("9")) << key.toStdString();
    SetOption(number, QStringLiteral("8"));
    OptionsModified = true;
    dm->Shutdown();
    dm.reset();
    EXPECT_EQ(RegistryHive::user().readString(options, key), QStringLiteral("8"));

    // The registry now holds 8 for the option, yet with this setting the 7 from OPTIONS must win.
    // ClearOptions() forces a fresh read.
    RegistryHive::user().writeString(options, QStringLiteral("LoadFromDatabase"), QStringLiteral("1"));
    ClearOptions();
    start();
    EXPECT_EQ(GetOptionText(number), QStringLiteral("7"));
}

// Shutdown() by the owner, or the destructor when the owner did not call it:
// either way pending work is rolled back, never committed.
TEST_F(StartupTest, AnOpenTransactionIsRolledBackAtTheEnd)
{
    writeConfiguration(QStringLiteral("MEISTER"), QStringLiteral("x"), database->path());
    for (bool explicitShutdown : {true, false}) {
        start();
        ASSERT_TRUE(connected());
        TQXQuery insert;
        insert.SetDatabase(dm->DB);
        insert.SetTransaction(dm->Transaction);
        // The query opens the transaction itself and nothing commits it, so it is still open when
        // the module ends.
        insert.SetOptions(TQXQuery::qoStartTransaction);
        insert.SetSQL(QStringLiteral("INSERT INTO OPTIONS (NAME, WERT) VALUES ('NICHT_GESPEICHERT', 'x')"));
        insert.ExecQuery();
        if (explicitShutdown) {
            dm->Shutdown();
            EXPECT_FALSE(dm->DB->Connected());
        }
        dm.reset();
        // A separate connection sees only committed rows, so a count of 0 proves the rollback.
        EXPECT_EQ(TestConnection(database->path())
                      .value("SELECT COUNT(*) FROM OPTIONS WHERE NAME = 'NICHT_GESPEICHERT'"),
                  QStringLiteral("0"));
    }
}

// Over the network: a server checks passwords and its own alias setting.
class ServerStartupTest : public StartupTest
{
protected:
    // The configuration names ROLLE_MEISTER by default, and over the network a role takes effect
    // only for users who hold it.
    void prepareDatabase(TestConnection &sql) override
    {
        sql.execute(QStringLiteral("GRANT ROLLE_MEISTER TO TOLVANE"));
    }
    void startServer(bool relaxedAliasChecking)
    {
        server.setRelaxedAliasChecking(relaxedAliasChecking);
        server.start();
    }
    FirebirdServer server;
};

TEST_F(ServerStartupTest, RightAndWrongPassword)
{
    startServer(true);
    const QString remote = server.connectionString(database->path());
    // The added "x" makes a wrong password. The login is complete, so the failure is reported with
    // the file's name and no dialog gives a second try.
    writeConfiguration(server.user(), server.password() + QStringLiteral("x"), remote);
    start();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(messages.texts(),
              QStringList{"Username oder Paßwort falsch!\r\rKontrollieren Sie die Einstellungen der "
                          "Konfigurationsdatei (Tarvelo.ini)"});
    dm.reset();

    messages.clear();
    // The corrected file is read by the next start without emptying the process-wide values in
    // between.
    writeConfiguration(server.user(), server.password(), remote);
    start();
    EXPECT_TRUE(connected()) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(messages.messages().isEmpty());
    EXPECT_DOUBLE_EQ(VatRate, 19.5);
}

TEST_F(ServerStartupTest, AServerWithStrictAliasCheckingIsNamedInOneMessage)
{
    startServer(false);
    // The login is correct, so the alias setting is what stops this start; the message must name
    // it and must not be followed by a second one.
    writeConfiguration(server.user(), server.password(), server.connectionString(database->path()));
    start();
    EXPECT_FALSE(connected());
    EXPECT_TRUE(dm->StartFailed);
    ASSERT_EQ(messages.messages().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains(QStringLiteral("RelaxedAliasChecking = 1")))
        << messages.texts()[0].toStdString();
    EXPECT_FALSE(messages.texts()[0].contains(server.password()));
}

} // namespace

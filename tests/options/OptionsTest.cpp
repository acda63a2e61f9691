// The options store: its key table, the load from OPTIONS with the user's own
// values, the announcements on the message bus and the gross/net questions.
#include "options/Options.h"
#include "db/QXDataSet.h"
#include "db/QXDatabase.h"
#include "db/QXTransaction.h"
#include "messaging/MessageModulTarvelo.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include "TestDatabase.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The suite key handed over in SetUp() with "Options" appended; the per-user values are stored
// there.
const QString optionsKey = QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\Options");

// A user hive of its own, an empty store and a message module that records
// every announcement of an option.
class OptionsTest : public ::testing::Test
{
protected:
    // The variable is redirected before anything can touch the user's hive. The options live
    // outside the fixture, so values left by an earlier test are cleared first, and the listener
    // joins the bus only after that.
    void SetUp() override
    {
        m_previousConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        ClearOptions();
        SetOptionsUserRegistryKey(QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\"));
        m_listener.SetMessageHandler(mm.QX);
        m_listener.OnMessage = [this](TQXMessage &Mess) {
            // Each payload is a list of option number and value, for example {1, 2024}; other
            // messages on the bus are not recorded.
            if (Mess.Msg == QXMsg::OptionChanged)
                announced.append(Mess.Payload.toList());
        };
    }

    // Empties the shared store for the next test and restores the environment, unsetting the
    // variable if it was unset before.
    void TearDown() override
    {
        ClearOptions();
        if (m_previousConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_previousConfig);
    }

    // Valid only after SetUp() has redirected XDG_CONFIG_HOME; earlier it would open the real
    // user's hive.
    RegistryHive user() const { return RegistryHive::user(); }

    // Declared before the listener, as is the list of announcements. Members are destroyed in
    // reverse order, so the listener leaves the handler in mm while both still exist.
    TMMTarvelo mm;
    QList<QVariantList> announced;

private:
    // Lives until after TearDown(), so the variable never names a folder that is already removed.
    QTemporaryDir m_config;
    QByteArray m_previousConfig;
    TQXMessageSource m_listener;
};

TEST_F(OptionsTest, KeyTableMapsEveryKeyToOneNumberAndBack)
{
    int keys = 0, userOptions = 0;
    // Runs over both ends of the table: 0 is the answer for an unknown key, and 256 has no key, so
    // neither may return a name.
    for (int number = 0; number <= 256; ++number) {
        const QString name = GetOptionName(number);
        if (!name.isEmpty()) {
            ++keys;
            EXPECT_EQ(GetOptionNumber(name), number) << name.toStdString();
        }
        userOptions += IsUserOption(number) ? 1 : 0;
    }
    // 236 keys, of which DB_VERSION, UPD_VERSION and UPD_FRIST have no reverse name.
    EXPECT_EQ(keys, 233);
    EXPECT_EQ(userOptions, 98);
    // These three still map from key to number, although the way back from number to name is
    // empty.
    EXPECT_EQ(GetOptionNumber("DB_VERSION"), 75);
    EXPECT_EQ(GetOptionNumber("UPD_VERSION"), 216);
    EXPECT_EQ(GetOptionNumber("UPD_FRIST"), 217);
    EXPECT_EQ(GetOptionNumber(QStringLiteral("PRÜFBERICHT ALT")), 255);
    EXPECT_EQ(GetOptionNumber(QStringLiteral("TXT_NEBENGEBÄUDE")), 219);
    // The lookup itself does not change the case. The load accepts a row named 'jahr' all the
    // same, as the database tests below show.
    EXPECT_EQ(GetOptionNumber("jahr"), 0); // keys compare exactly
    EXPECT_EQ(GetOptionNumber("KKZ_WIEN"), 0);
    for (int number : {0, 55, 75, 216, 217, 220, 252, 256, -1})
        EXPECT_TRUE(GetOptionName(number).isEmpty()) << number;
    // Number 75 has no reverse name but can hold a value; it is empty here only because nothing
    // was loaded.
    EXPECT_EQ(GetOptionText(75), QString());
}

TEST_F(OptionsTest, ConversionsOfIntegerAndCurrencyOptions)
{
    // German text uses the decimal comma, so this locale shows that point and comma are both
    // accepted on input.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Austria));
    // Currency is a whole number of ten-thousandths: 15.5 becomes 155000 and -0,1234 becomes
    // -1234. The integer reading rounds instead of cutting off, which turns 15.5 into 16 and
    // -0,1234 into 0. Null and empty values count as zero in both.
    struct Case
    {
        QVariant value;
        int32_t integer;
        qint64 currency;
    } cases[] = {
        {QVariant(), 0, 0},
        {QVariant(QMetaType(QMetaType::QString)), 0, 0}, // null text of the database
        {QString(), 0, 0},
        {QStringLiteral("2024"), 2024, 20240000},
        {QStringLiteral(" 7 "), 7, 70000},
        {QStringLiteral("15.5"), 16, 155000},
        {QStringLiteral("15,5"), 16, 155000},
        {QStringLiteral("-0,1234"), 0, -1234},
        {42, 42, 420000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OptionAsInteger(c.value), c.integer) << c.value.toString().toStdString();
        EXPECT_EQ(OptionAsCurrency(c.value), c.currency) << c.value.toString().toStdString();
    }
    // Text is converted as a whole or not at all, so "20x" does not give 20. "1e300" is a number,
    // but neither target type can hold it.
    for (const char *bad : {"zwanzig", "20x", "1e300"}) {
        EXPECT_THROW(OptionAsInteger(QString::fromLatin1(bad)), EVariantError) << bad;
        EXPECT_THROW(OptionAsCurrency(QString::fromLatin1(bad)), EVariantError) << bad;
    }
    // A currency option reads as the locale writes the amount.
    SetOptionByName("R_MINDESTGEB", QStringLiteral("15.5"));
    EXPECT_EQ(GetOptionText(80), QStringLiteral("15,5"));
    SetOptionByName("R_MAHNSALDO", QStringLiteral("-1234,25"));
    // The amount is written without a thousands separator.
    EXPECT_EQ(GetOptionText(139), QStringLiteral("-1234,25"));
    QLocale::setDefault(QLocale::c());
    // The same stored amount now reads with a point, so the text is formed at each reading and not
    // when the option is set. Setting the C locale also keeps the German one from reaching later
    // tests.
    EXPECT_EQ(GetOptionText(80), QStringLiteral("15.5"));
    // Letters in an integer option stop the load with the conversion error.
    EXPECT_THROW(SetOptionByName("JAHR", QStringLiteral("MMXXIV")), EVariantError);
}

TEST_F(OptionsTest, EverySetIsAnnouncedAndFollowedByTheMessageModule)
{
    // Text goes in, but the announcement carries the integer 2024, since the value is converted to
    // the option's type first.
    SetOptionByName("JAHR", QStringLiteral("2024"));
    // A bool is stored and announced as "J" or "N".
    SetOption(77, true);
    // An empty value for this option is replaced by the default "NewDoc.doc" before it is
    // announced.
    SetOptionByName("NEWDOC", QString());
    SetOptionByName("NEWDOC", QStringLiteral("Brief.doc"));
    SetOptionByName("UNBEKANNT", QStringLiteral("x")); // not a key: no effect
    SetOption(98, false);
    // Six calls give five announcements, in the order of the calls; the unknown key has none.
    EXPECT_EQ(announced, (QList<QVariantList>{{1, 2024},
                                              {77, QStringLiteral("J")},
                                              {71, QStringLiteral("NewDoc.doc")},
                                              {71, QStringLiteral("Brief.doc")},
                                              {98, QStringLiteral("N")}}));
    // mm sits on the same bus as the listener and takes its state from the same announcements,
    // with no call of its own.
    EXPECT_EQ(mm.CurrentYear(), 2024);
    EXPECT_TRUE(mm.GrossTariffs());
    EXPECT_EQ(OptionValues(1), QVariant(2024));
}

TEST_F(OptionsTest, GrossNetChangesAfterLoadingNeedConfirmation)
{
    // held is the value before the change and kept the one expected after it. The comparison works
    // on the converted value, so setting false over "N" is no change and raises no question. The
    // answer of a case without a question is never used, as option 82 shows: it changes in spite
    // of No.
    struct Case
    {
        int number;
        QVariant held;
        QVariant value;
        const char *asked; // nullptr: no question
        MsgResult answer;
        QString kept;
    } cases[] = {
        {77, "N", true, "Tarife brutto/netto", MsgResult::Yes, "J"},
        {77, "N", true, "Tarife brutto/netto", MsgResult::No, "N"},
        {77, "N", true, "Tarife brutto/netto", MsgResult::Cancel, "N"},
        {77, "N", "N", nullptr, MsgResult::Yes, "N"},
        {77, "N", false, nullptr, MsgResult::Yes, "N"},
        {97, "J", "N", "Einzelpreise brutto/netto", MsgResult::Yes, "N"},
        {241, "J", false, "Rechnungsdruck brutto/netto", MsgResult::No, "J"},
        {82, "EUR", "USD", nullptr, MsgResult::No, "USD"}, // other options are not asked
    };
    for (const Case &c : cases) {
        // While OptionsLoaded is false, the starting value can be set without a question. It is
        // switched on for the change under test, and the announcement of the starting value is
        // dropped.
        OptionsLoaded = false;
        SetOption(c.number, c.held);
        OptionsLoaded = true;
        announced.clear();
        MessageRecorder recorder;
        // The answer has to be in place before SetOption() runs, because the question is asked
        // inside that call.
        recorder.answer(c.answer);
        SetOption(c.number, c.value);
        if (c.asked) {
            // An assertion and not an expectation, because first() on an empty list would be
            // invalid.
            ASSERT_EQ(recorder.messages().size(), 1) << c.asked;
            const Message &asked = recorder.messages().first();
            EXPECT_EQ(asked.kind, MsgKind::Confirmation);
            EXPECT_EQ(asked.buttons, MsgButtons::YesNoCancel);
            EXPECT_EQ(asked.text, QStringLiteral("Achtung - Wichtige Option wurde geändert !\r\n"
                                                 "Sind Sie sicher, dass Sie die Option %1 umstellen wollen ?")
                                      .arg(QString::fromUtf8(c.asked)));
        } else {
            EXPECT_TRUE(recorder.messages().isEmpty()) << c.number;
        }
        EXPECT_EQ(GetOptionText(c.number), c.kept) << c.number;
        // A refused change is announced too, with the old value: from "N" to true with the answer
        // No, listeners receive {77, "N"}.
        EXPECT_EQ(announced, (QList<QVariantList>{{c.number, c.kept}})) << c.number;
    }
}

TEST_F(OptionsTest, PerUserValuesAndTheirRegistryKey)
{
    // The first lookup creates the missing key; the database value stays.
    EXPECT_FALSE(user().keyExists(optionsKey));
    SetOptionByName("REP_LISTE1", QStringLiteral("liste1.rep"));
    EXPECT_TRUE(user().keyExists(optionsKey));
    EXPECT_EQ(GetOptionText(233), QStringLiteral("liste1.rep"));

    // The user's value takes effect at the next set of the option, which is why both options are
    // set again below.
    user().writeString(optionsKey, "REP_LISTE1", "meine.rep");
    user().writeString(optionsKey, "WAEHRUNG", "USD"); // not a per-user option
    SetOptionByName("REP_LISTE1", QStringLiteral("liste1.rep"));
    SetOptionByName("WAEHRUNG", QStringLiteral("EUR"));
    // The user's text wins over the database value only for a per-user option; the currency
    // written next to it is ignored.
    EXPECT_EQ(GetOptionText(233), QStringLiteral("meine.rep"));
    EXPECT_EQ(GetOptionText(82), QStringLiteral("EUR"));

    // Another suite key moves the values.
    SetOptionsUserRegistryKey(QStringLiteral("SOFTWARE\\Andere\\"));
    // Nothing has been written below the new key yet, and the value under the former key must not
    // show through.
    EXPECT_EQ(ReadUserOption("REP_LISTE1"), QString());
    user().writeString("SOFTWARE\\Andere\\Options", "REP_LISTE1", "andere.rep");
    EXPECT_EQ(ReadUserOption("REP_LISTE1"), QStringLiteral("andere.rep"));

    // A hive that cannot be read or written (a folder in its place) never surfaces.
    SetOptionsUserRegistryKey(QStringLiteral("SOFTWARE\\Tarvelo\\Version\\2.0\\"));
    // A folder under the file's name makes both reading and writing fail. The real file is only
    // renamed, so its contents can be checked again at the end.
    const QString hive = user().filePath();
    ASSERT_TRUE(QFile::rename(hive, hive + ".bak"));
    ASSERT_TRUE(QDir().mkdir(hive));
    EXPECT_EQ(ReadUserOption("REP_LISTE1"), QString());
    EXPECT_NO_THROW(WriteUserOption("REP_LISTE1", "x"));
    // With no readable user value, the option falls back to the one passed in.
    SetOptionByName("REP_LISTE1", QStringLiteral("liste1.rep"));
    EXPECT_EQ(GetOptionText(233), QStringLiteral("liste1.rep"));
    // The folder must go before the file can take its name back. rmdir() removes only empty
    // folders, so this also shows that nothing was written into it.
    ASSERT_TRUE(QDir().rmdir(hive));
    ASSERT_TRUE(QFile::rename(hive + ".bak", hive));
    // The old value is back, so the "x" from the failed write was not kept anywhere and saved
    // later.
    EXPECT_EQ(ReadUserOption("REP_LISTE1"), QStringLiteral("meine.rep"));
}

TEST_F(OptionsTest, PerUserSaveWritesOnlyThePerUserOptions)
{
    SetOptionByName("JAHR", 2025);
    SetOptionByName("REP_LISTE1", QStringLiteral("liste1.rep"));
    SetOptionByName("WAEHRUNG", QStringLiteral("EUR"));
    SetOptionByName("DB_VERSION", QStringLiteral("2.1.0"));
    // A value without a name must leave no entry; the last check of the test looks for it.
    WriteUserOption(QString(), "leer");

    int number = 1, calls = 0;
    QStringList visited;
    // Each call moves number on to the next option and sets it to 0 after the last. The limit of
    // 1000 ends the loop should the 0 never come.
    while (number != 0 && calls < 1000) {
        QString key, value;
        SaveNextUserOption(number, key, value);
        ++calls;
        if (!key.isEmpty())
            visited << key;
    }
    // Every number from 1 to 256 takes one call, including those without a key, for which key
    // stays empty.
    EXPECT_EQ(calls, 256);
    // All 233 named options are reported, although only 98 belong to the user. The key is thus
    // handed out in either case, and only the writing is restricted.
    EXPECT_EQ(visited.size(), 233);
    EXPECT_FALSE(visited.contains("DB_VERSION"));
    const RegistryHive hive = user();
    // The default "*" separates a missing entry from one holding empty text.
    EXPECT_EQ(hive.readString(optionsKey, "JAHR", "*"), "2025");
    EXPECT_EQ(hive.readString(optionsKey, "REP_LISTE1", "*"), "liste1.rep");
    EXPECT_EQ(hive.readString(optionsKey, "REP_LISTE2", "*"), ""); // never set: empty text
    // Reported during the walk but not written, because it is no per-user option.
    EXPECT_EQ(hive.readString(optionsKey, "WAEHRUNG", "*"), "*");
    EXPECT_EQ(hive.readString(optionsKey, "DB_VERSION", "*"), "*");
    EXPECT_EQ(hive.readString(optionsKey, "", "*"), "*");
}

// The load from the OPTIONS table of a suite database.
class OptionsLoadTest : public OptionsTest
{
protected:
    // The rows cover names in other cases than the key table has, unknown names and NULL values.
    // This suite has a database of its own because it empties OPTIONS. The connection is closed at
    // the end so that each test can open the file through its own database object.
    static void SetUpTestSuite()
    {
        database = std::make_unique<TestDatabase>();
        database->sql().execute(QStringList{
            "DELETE FROM OPTIONS",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('jahr', '2024')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('BRUTTO', 'N')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('DB_VERSION', '2.1.0')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('MOBILE_KKZ_A', 'J')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('KKZ_WIEN', 'W')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('UNBEKANNT', 'x')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('NEWDOC', NULL)",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('COL_PLAN', NULL)",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('R_MINDESTGEB', '15')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('REP_LISTE1', 'liste1.rep')",
            "INSERT INTO OPTIONS (NAME, WERT) VALUES ('Txt_Nebengebäude', 'Schuppen')",
        });
        database->closeSql();
    }
    static void TearDownTestSuite() { database.reset(); }

    // The base part comes first: the load must find an empty store and the temporary hive.
    void SetUp() override
    {
        OptionsTest::SetUp();
        database->open(db, tr);
        TALoadOptions.SetDatabase(&db);
        TALoadOptions.SetTransaction(&tr);
        TALoadOptions.SetSelectSQL("SELECT *\nFROM OPTIONS");
    }
    // A load that throws can leave the transaction active, so it is rolled back before the base
    // class clears the store.
    void TearDown() override
    {
        if (tr.Active())
            tr.Rollback();
        OptionsTest::TearDown();
    }

    static inline std::unique_ptr<TestDatabase> database;
    // The order of these members matters: the data set is destroyed first, then the transaction,
    // then the database they both work on.
    TQXDatabase db;
    TQXTransaction tr;
    TQXDataSet TALoadOptions;
};

TEST_F(OptionsLoadTest, RowsLoadWithTheUsersValuesWinning)
{
    user().writeString(optionsKey, "JAHR", "2023");
    user().writeString(optionsKey, "REP_LISTE1", "meine.rep");
    user().writeString(optionsKey, "BRUTTO", "J"); // not a per-user option
    MessageRecorder recorder;
    LoadOptions(&TALoadOptions);

    EXPECT_TRUE(OptionsLoaded);
    // The load closes the data set again, and the caller does not have to.
    EXPECT_FALSE(TALoadOptions.Active());
    // BRUTTO is among the rows, yet no question appears, because OptionsLoaded becomes true only
    // at the end of the load.
    EXPECT_TRUE(recorder.messages().isEmpty());
    EXPECT_EQ(OptionValues(1), QVariant(QStringLiteral("2023"))); // the user's text, not converted
    // The option keeps the user's text, and the message module turns it into a number itself.
    EXPECT_EQ(mm.CurrentYear(), 2023);
    EXPECT_EQ(GetOptionText(233), QStringLiteral("meine.rep"));
    EXPECT_EQ(GetOptionText(77), QStringLiteral("N"));
    EXPECT_FALSE(mm.GrossTariffs());
    EXPECT_EQ(GetOptionText(75), QStringLiteral("2.1.0"));
    EXPECT_EQ(GetOptionText(64), QStringLiteral("J"));
    // The row holds NULL, which counts as empty and so gives the default.
    EXPECT_EQ(GetOptionText(71), QStringLiteral("NewDoc.doc"));
    EXPECT_EQ(OptionValues(2), QVariant(0));
    // '15' in the table is 15.0000, or 150000 ten-thousandths.
    EXPECT_EQ(OptionAsCurrency(OptionValues(80)), 150000);
    EXPECT_EQ(GetOptionText(219), QStringLiteral("Schuppen"));
    // One announcement per known row; KKZ_WIEN and UNBEKANNT have none.
    EXPECT_EQ(announced.size(), 9);

    // A later change of the gross tariffs asks.
    recorder.answer(MsgResult::No);
    // The same option that loaded silently now raises the question, since OptionsLoaded is true;
    // the answer No keeps "N".
    SetOptionByName("BRUTTO", QStringLiteral("J"));
    EXPECT_EQ(recorder.messages().size(), 1);
    EXPECT_EQ(GetOptionText(77), QStringLiteral("N"));
}

TEST_F(OptionsLoadTest, LoadFromDatabaseSwitchesTheUsersValuesOff)
{
    user().writeString(optionsKey, "JAHR", "2023");
    user().writeString(optionsKey, "REP_LISTE1", "meine.rep");
    // This entry sits in the same key as the values it switches off.
    user().writeString(optionsKey, "LoadFromDatabase", "1");
    LoadOptions(&TALoadOptions);
    // Taken from the table, the year is converted to an integer, unlike the user's text in the
    // test before.
    EXPECT_EQ(OptionValues(1), QVariant(2024));
    EXPECT_EQ(mm.CurrentYear(), 2024);
    EXPECT_EQ(GetOptionText(233), QStringLiteral("liste1.rep"));
}

TEST_F(OptionsLoadTest, AValueThatIsNoNumberStopsTheLoad)
{
    database->sql().execute("UPDATE OPTIONS SET WERT = 'zwanzig' WHERE NAME = 'jahr'");
    // Closed before the load so that the fixture's own connection reads the changed row.
    database->closeSql();
    EXPECT_THROW(LoadOptions(&TALoadOptions), EVariantError);
    // The flag stays false after a failed load, so a partly filled store does not pass as loaded.
    EXPECT_FALSE(OptionsLoaded);
    // The database is shared by the whole suite, so the row must be valid again for any test that
    // runs later.
    database->sql().execute("UPDATE OPTIONS SET WERT = '2024' WHERE NAME = 'jahr'");
    database->closeSql();
}

} // namespace

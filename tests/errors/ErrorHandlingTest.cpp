// The error service: constraint names found in real server texts and looked
// up in the database, the German messages by SQL code, and the error log of a
// run written once at its end.
#include "db/QXDataSet.h"
#include "db/QXError.h"
#include "db/QXQuery.h"
#include "modulebase/DataErrorHandling.h"

#include "FileBytes.h"
#include "TestDatabase.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Decodes UTF-8 whatever the name suggests, so that the ß in the statements arrives as one
// character.
QString ansi(const char *utf8) { return QString::fromUtf8(utf8); }

// What the last recorded error left for the questions after it.
struct Recorded
{
    int32_t sqlCode;
    QString message;
    // Empty when the server text names no constraint or index.
    QString constraint;
    // Also empty for a unique index, which has a name but no table in the lookup.
    QString table;
    // -1 when the name yields no number.
    int32_t number;
};

// The suite shares one seeded database, while each test gets its own connection, transaction and
// error handler. The seeded rows stay usable across tests because the statements run here are
// meant to be refused, and Fail rolls back after each one.
class ErrorHandlingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        database = std::make_unique<TestDatabase>();
        // Parents come before the rows that refer to them. The later cases collide with these
        // values: customer K1, object A1 with its unit 1, the street in place 1, and the template
        // object that may not be deleted.
        database->sql().execute(QStringList{
            "INSERT INTO Ort (ID, PLZ, ORT) VALUES (1, '1010', 'Wien')",
            "INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (1, 'Hauptstraße', 1)",
            "INSERT INTO Person (ID, NAME1, ADRESSE) VALUES (1, 'Huber', 1)",
            "INSERT INTO Kunde (ID, NUMMER, PERSON) VALUES (1, 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (1, 'A1', 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, VORLAGE) VALUES (3, 'VORLAGE', 'J')",
            "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (10, 'A1', '1', 1)",
            "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (30, 'A1', 'A')",
        });
        // Seeding is finished, so its connection is closed before the tests open their own.
        database->closeSql();
    }
    static void TearDownTestSuite() { database.reset(); }

    void SetUp() override
    {
        database->open(db, tr);
        // The handler logs this name as the module of the failing query, which is why the log
        // checks expect it.
        owner.setObjectName("DMObjektAlsPartei");
        query = new TQXQuery(&owner);
        query->setObjectName("SPFang");
        query->SetDatabase(&db);
        query->SetTransaction(&tr);
        // Fail ends the transaction each time, so the next statement has to be able to start a new
        // one.
        query->SetOptions(TQXQuery::qoStartTransaction);
        handling.reset(TDMFIBVater::Create<TDMErrorHandling>());
        handling->SetTransaction(&tr);
        // Keeps log output of the tests inside the temporary directory.
        handling->SetLogFolder(folder.path());
    }
    void TearDown() override
    {
        // Recorded errors are dropped before the handler is destroyed, then the handler goes while
        // tr and the connection still exist. A transaction left active by a test is rolled back
        // last.
        handling->ErrorLog->Clear();
        handling.reset();
        if (tr.Active())
            tr.Rollback();
    }

    // Runs the statement, which the server refuses, and hands the error to
    // the service as a failing dataset's handler does.
    Recorded Fail(const QString &statement)
    {
        query->SetSQL(statement);
        try {
            query->ExecQuery();
            // Not FAIL(), which returns without a value and so cannot be used in a function
            // returning Recorded. After an accepted statement the method carries on and returns
            // whatever the handler held before.
            ADD_FAILURE() << "accepted: " << statement.toStdString();
        } catch (const EQXDatabaseError &e) {
            handling->HandleDataSetError(e, query);
        }
        // Comes after the handler call, as the handler has been given tr for its constraint
        // lookup. The getters below still answer, since they read what the handler recorded.
        tr.Rollback();
        QString message;
        handling->GetErrorMessage(message);
        return {handling->GetSQLCode(), message, handling->ConstraintName(), handling->TableName(),
                handling->GetConstraintNumber()};
    }

    // Static because the suite functions create and destroy it; inline lets the definition stand
    // in the class.
    static inline std::unique_ptr<TestDatabase> database;
    TQXDatabase db;
    TQXTransaction tr;
    // Declared after db and tr and therefore destroyed before them, taking its child query along
    // while both still exist.
    QObject owner;
    TQXQuery *query = nullptr;
    QTemporaryDir folder;
    std::unique_ptr<TDMErrorHandling> handling;
};

TEST_F(ErrorHandlingTest, InstallsItselfAsTheErrorService)
{
    EXPECT_EQ(ErrorHandler, handling.get());
    EXPECT_EQ(DMErrorHandling, handling.get());
    EXPECT_EQ(handling->objectName(), "DMErrorHandling");
    EXPECT_EQ(handling->GetSQLCode(), 0);
    EXPECT_EQ(handling->SPTableForConstraint->Transaction(), &tr);
    // Options is a set of flags, so only the one of interest is masked out and compared.
    EXPECT_EQ(handling->SPTableForConstraint->Options() & TQXQuery::qoStartTransaction,
              TQXQuery::qoStartTransaction);
    EXPECT_FALSE(handling->ErrorLog->Sorted());
    EXPECT_EQ(handling->ErrorLog->Duplicates(), dupIgnore);
    // Destroying the handler must clear both global pointers, or later code would call a dead
    // object.
    handling.reset();
    EXPECT_EQ(ErrorHandler, nullptr);
    EXPECT_EQ(DMErrorHandling, nullptr);
    // TearDown dereferences handling, so a new one has to be in place.
    handling.reset(TDMFIBVater::Create<TDMErrorHandling>());
}

// Each case goes from a refused statement to the SQL code, message, constraint, table and number.
// The number comes from the name, so TRCONSTR_139 gives 139, while the index IDX_ADRSTRASSE has
// the fixed number 500. The refused DELETE shows that the message depends on the code alone: it is
// translated although no constraint name was found.
TEST_F(ErrorHandlingTest, ViolationsOfRealConstraintsAreRecordedWithTheirTables)
{
    struct Case
    {
        const char *statement;
        Recorded expected;
    } cases[] = {
        {"INSERT INTO Planleistung (ID, OBJEKT) VALUES (40, 'NIX')",
         {-530, "Key-Violation: Ein Referenzdatensatz ist nicht vorhanden", "TRCONSTR_139", "PLANLEISTUNG",
          139}},
        // A check constraint is named without quotes by the server.
        {"UPDATE Feuerstaette SET BRENNSTOFFSORTE = 99 WHERE ID = 30",
         {-297, "Der Datensatz enthält einen unerlaubten Wert", "TRCONSTR_156", "FEUERSTAETTE", 156}},
        {"INSERT INTO Kunde (ID, NUMMER) VALUES (2, 'K1')",
         {-803, "Der Datensatz ist bereits angelegt", "TRCONSTR_12", "KUNDE", 12}},
        // A unique index is no constraint: the lookup finds no table.
        {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (11, 'A1', '1', 1)",
         {-803, "Der Datensatz ist bereits angelegt", "TRCONSTR_21", "", 21}},
        {"INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (2, 'Hauptstraße', 1)",
         {-803, "Der Datensatz ist bereits angelegt", "IDX_ADRSTRASSE", "", 500}},
        {"DELETE FROM Objekt WHERE NUMMER = 'A1'",
         {-530, "Key-Violation: Ein Referenzdatensatz ist nicht vorhanden", "", "", -1}},
        {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (13, 'A1', NULL, 1)",
         {-625, "Unerlaubter Wert", "", "", -1}},
        {"INSERT INTO Ort (ID, PLZ, ORT) VALUES (2, '10100000000000000000000', 'Wien')",
         {-802, "Arithmetischer Überlauf oder zu langer String", "", "", -1}},
    };
    for (const Case &c : cases) {
        const Recorded got = Fail(ansi(c.statement));
        EXPECT_EQ(got.sqlCode, c.expected.sqlCode) << c.statement;
        EXPECT_EQ(got.message, c.expected.message) << c.statement;
        EXPECT_EQ(got.constraint, c.expected.constraint) << c.statement;
        EXPECT_EQ(got.table, c.expected.table) << c.statement;
        EXPECT_EQ(got.number, c.expected.number) << c.statement;
    }
    // Each error: the module and statement, then the record line.
    const QStringList &lines = handling->ErrorLog->Lines();
    // Eight cases make 16 lines, with case i at 2i and 2i + 1; lines.at(3) is thus the record of
    // the second case. ASSERT stops here on a wrong size, before at() is called with an index that
    // may not exist.
    ASSERT_EQ(lines.size(), 2 * int(std::size(cases)));
    EXPECT_EQ(lines.at(0), "DMObjektAlsPartei: INSERT INTO Planleistung (ID, OBJEKT) VALUES (40, 'NIX')");
    EXPECT_TRUE(lines.at(1).endsWith(
        ";Key-Violation: Ein Referenzdatensatz ist nicht vorhanden;TRCONSTR_139;PLANLEISTUNG"))
        << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(3).endsWith(";TRCONSTR_156;FEUERSTAETTE")) << lines.at(3).toStdString();
}

// Code -836 puts a fixed first line before the server text, so the key word raised by the database
// stays readable in the message. It names no constraint, hence the number -1.
TEST_F(ErrorHandlingTest, ADatabaseExceptionCarriesTheServerText)
{
    const Recorded got = Fail("DELETE FROM Objekt WHERE NUMMER = 'VORLAGE'");
    EXPECT_EQ(got.sqlCode, -836);
    EXPECT_TRUE(got.message.startsWith("Fehler durch Tarvelo-Exception\r\n")) << got.message.toStdString();
    EXPECT_TRUE(got.message.contains("FEHLER_DEFAULT_OBJEKT")) << got.message.toStdString();
    EXPECT_EQ(got.number, -1);
    // An SQL code without a message of its own gives the server's description.
    const Recorded unknown = Fail("SELECT * FROM GIBTSNICHT");
    EXPECT_EQ(unknown.sqlCode, -204);
    // The wording belongs to the server, so the test only asks for some text without the prefix
    // used for -836.
    EXPECT_FALSE(unknown.message.isEmpty());
    EXPECT_FALSE(unknown.message.contains("Tarvelo"));
}

TEST_F(ErrorHandlingTest, TheContextNamesTheModuleAndTheWholeStatement)
{
    auto *dataSet = new TQXDataSet(&owner);
    dataSet->SetDatabase(&db);
    dataSet->SetTransaction(&tr);
    // The line break is deliberate: the statement is logged whole, as one entry of the list.
    dataSet->SetSelectSQL("SELECT *\nFROM GIBTSNICHT");
    try {
        dataSet->Open();
        ADD_FAILURE() << "opened";
    } catch (const EQXDatabaseError &e) {
        handling->HandleDataSetError(e, dataSet);
        // A child of owner on the stack: it leaves the parent when the block ends, before owner
        // could delete it. The module name still comes from the parent, but the statement stays
        // empty.
        QObject other(&owner); // neither dataset nor query: no statement
        handling->HandleDataSetError(e, &other);
        handling->HandleDataSetError(e, nullptr);
    }
    const QStringList &lines = handling->ErrorLog->Lines();
    // Three calls with two lines each, so the contexts stand at 0, 2 and 4. The null sender leaves
    // both module and statement empty.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.at(0), "DMObjektAlsPartei: SELECT *\nFROM GIBTSNICHT");
    EXPECT_EQ(lines.at(2), "DMObjektAlsPartei: ");
    EXPECT_EQ(lines.at(4), ": ");
}

TEST_F(ErrorHandlingTest, TheLookupNeedsATransaction)
{
    // A constraint lookup that cannot run surfaces instead of the translation.
    const EQXDatabaseError error(
        EQXDatabaseError::Kind::Server, "violation", -530, 335544466,
        "violation of FOREIGN KEY constraint \"TRCONSTR_139\" on table \"PLANLEISTUNG\".\r\n");
    // The handler has tr from SetUp, yet the null passed here is what counts: the lookup fails and
    // its exception reaches the caller. The same error with an active connection behind &tr is
    // resolved to its table.
    EXPECT_THROW(handling->HandleTransactionError(error, nullptr), EQXDatabaseError);
    handling->HandleTransactionError(error, &tr);
    EXPECT_EQ(handling->TableName(), "PLANLEISTUNG");
}

// A name is accepted with or without quotes, but only if something ends it: the closing quote, a
// space or a line break. Text that stops inside the name gives an empty result rather than a
// possibly shortened name.
TEST(ErrorHandlingRules, ConstraintNamesInServerTexts)
{
    const std::pair<const char *, const char *> cases[] = {
        {"violation of FOREIGN KEY constraint \"TRCONSTR_123\" on table \"X\"", "TRCONSTR_123"},
        {"Operation violates CHECK constraint TRCONSTR_156 on view or table FEUERSTAETTE", "TRCONSTR_156"},
        {"CHECK constraint TRCONSTR_7\r\n-At trigger 'CHECK_1'", "TRCONSTR_7"},
        {"constraint TRCONSTR_9", ""}, // nothing ends the name
        {"attempt to store duplicate value in unique index \"IDX_ADRSTRASSE\"", "IDX_ADRSTRASSE"},
        {"unique index \"OHNE_ENDE", ""},
        {"validation error for column \"PARTEI\".\"WGSNR\", value \"*** null ***\"", ""},
        {"", ""},
    };
    for (const auto &[text, name] : cases)
        EXPECT_EQ(TDMErrorHandling::ConstraintNameOf(text), QString(name)) << text;
}

// Reading skips a leading space and stops at the first character that is no digit, so 12A gives
// 12. At most ten digits are taken: 12345678901 becomes 1234567890, while 99999999999 becomes
// 9999999999, which exceeds the int32_t maximum of 2147483647 and gives -1.
TEST(ErrorHandlingRules, ConstraintNumbers)
{
    const std::pair<const char *, int32_t> cases[] = {
        {"TRCONSTR_123", 123},
        {"TRCONSTR_12A", 12},
        {"TRCONSTR_", -1},
        {"TRCONSTR_X1", -1},
        {"TRCONSTR_ 42", 42},
        {"TRCONSTR_12345678901", 1234567890},
        {"TRCONSTR_99999999999", -1},
        {"IDX_ADRSTRASSE", 500},
        {"PK_PARTEI", -1},
        {"", -1},
    };
    for (const auto &[name, number] : cases)
        EXPECT_EQ(TDMErrorHandling::ConstraintNumberOf(name), number) << name;
}

// The table shows the fixed texts first. Only -836 makes use of the server text passed along, and
// -150 stands for codes without an entry, where the empty result makes the handler fall back to
// the error's own SQL message.
TEST(ErrorHandlingRules, MessagesBySQLCode)
{
    const std::pair<int32_t, const char *> cases[] = {
        {-913, "Der Datensatz ist gerade gesperrt, da er von einem anderen Anwender bearbeitet wird"},
        {-901, "Der Datensatz ist gerade gesperrt, da er von einem anderen Anwender bearbeitet wird"},
        {-902, "Interner Datenbankfehler"},
        {-836, "Fehler durch Tarvelo-Exception\r\nFEHLER_X.\r\n"},
        {-803, "Der Datensatz ist bereits angelegt"},
        {-802, "Arithmetischer Überlauf oder zu langer String"},
        {-625, "Unerlaubter Wert"},
        {-551, "Der User hat keine Berechtigung diese Aktion auszuführen"},
        {-530, "Key-Violation: Ein Referenzdatensatz ist nicht vorhanden"},
        {-303, "Zu langer String"},
        {-297, "Der Datensatz enthält einen unerlaubten Wert"},
        {-104, "Die UDF-Library ist veraltet"},
        {-150, ""},
    };
    for (const auto &[code, message] : cases)
        EXPECT_EQ(TDMErrorHandling::MessageForSQLCode(code, "FEHLER_X.\r\n"), QString::fromUtf8(message))
            << code;

    // Another code: the error's own SQL message, and two errors in a row
    // leave only the second.
    std::unique_ptr<TDMErrorHandling> handling(TDMFIBVater::Create<TDMErrorHandling>());
    // The first error names an index with the number 500. It is there to show that the second one,
    // which names none, resets name and number instead of leaving the old values behind.
    handling->HandleTransactionError(EQXDatabaseError(EQXDatabaseError::Kind::Server, "m", -803, 0,
                                                      "in unique index \"IDX_ADRSTRASSE\"", "dup"),
                                     nullptr);
    handling->HandleTransactionError(
        EQXDatabaseError(EQXDatabaseError::Kind::Server, "m", -150, 0, "read-only column", "cannot update"),
        nullptr);
    QString text;
    handling->GetErrorMessage(text);
    EXPECT_EQ(text, "cannot update");
    EXPECT_EQ(handling->GetSQLCode(), -150);
    EXPECT_EQ(handling->GetConstraintNumber(), -1);
    EXPECT_EQ(handling->ConstraintName(), QString());
    // A message logged directly replaces the last error text too. The table comes first in the
    // call but last in the line, and the constraint field between them stays empty, hence the two
    // semicolons.
    handling->LogMessage("KUNDE", "frei");
    handling->GetErrorMessage(text);
    EXPECT_EQ(text, "frei");
    EXPECT_TRUE(handling->ErrorLog->Lines().last().endsWith(";frei;;KUNDE"));
    // No log folder was set for this handler, so its lines are dropped before it is destroyed.
    handling->ErrorLog->Clear();
}

} // namespace

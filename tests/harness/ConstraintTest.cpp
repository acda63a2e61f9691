// The keys and rules of the schema and the names under which the server
// reports their violations: the program turns those names into its German
// messages.
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// Shares one seeded database among the tests of this suite. The statements of the first test are
// expected to be refused and so leave the seed as it is, while the second adds its rows to object
// A2 only, which keeps the two independent of their order.
class Constraints : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        db = std::make_unique<TestDatabase>();
        // Parents come before the rows that refer to them. Objekt names its customer by NUMMER
        // ('K1'), not by ID, and PARTEI, Rauchfang and Feuerstaette name their object by 'A1' in
        // the same way.
        db->sql().execute({
            "INSERT INTO Ort (ID, PLZ, ORT) VALUES (1, '1010', 'Wien')",
            "INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (1, 'Hauptstraße', 1)",
            "INSERT INTO Person (ID, NAME1, ADRESSE, HNR, HNRTXT) VALUES (1, 'Huber', 1, 12, '/2/5')",
            "INSERT INTO Kunde (ID, NUMMER, PERSON) VALUES (1, 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (1, 'A1', 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (2, 'A2', 'K1', 1)",
            "INSERT INTO Objekt (ID, NUMMER, VORLAGE) VALUES (3, 'VORLAGE', 'J')",
            "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (10, 'A1', '1', 1)",
            "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (20, 'A1', 'A')",
            "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (30, 'A1', 'A')",
        });
    }
    static void TearDownTestSuite() { db.reset(); }
    static inline std::unique_ptr<TestDatabase> db;
};

TEST_F(Constraints, ViolationsNameTheConstraintTheProgramLooksFor)
{
    // A statement should break the rule under test and no other unique rule: row 12 takes door
    // number '2' because '1' at A1 would clash with TRCONSTR_21 as well as miss the customer
    // 'NIX'.
    struct Case
    {
        const char *statement;
        // -803 is a duplicate key, -530 a foreign key, -297 a CHECK, -625 a NULL in a NOT NULL
        // column and -836 an exception raised by the database itself.
        long sqlCode;
        // The closing quote, or the blank after TRCONSTR_156, keeps longer numbers from matching:
        // a bare TRCONSTR_12 would also be found in TRCONSTR_125.
        const char *named; // text the server's message contains
    } cases[] = {
        {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (11, 'A1', '1', 1)", -803, "\"TRCONSTR_21\""},
        {"INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (21, 'A1', 'A')", -803, "\"TRCONSTR_26\""},
        {"INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (31, 'A1', 'A')", -803,
         "\"TRCONSTR_25\""},
        {"INSERT INTO Kunde (ID, NUMMER) VALUES (2, 'K1')", -803, "\"TRCONSTR_12\""},
        {"INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (2, 'Hauptstraße', 1)", -803,
         "unique index \"IDX_ADRSTRASSE\""},
        {"INSERT INTO Planleistung (ID, OBJEKT) VALUES (40, 'NIX')", -530, "\"TRCONSTR_139\""},
        {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON, KUNDE) VALUES (12, 'A1', '2', 1, 'NIX')", -530,
         "\"TRCONSTR_155\""},
        {"INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (3, 'Ringstraße', 99)", -530, "\"TRCONSTR_103\""},
        {"UPDATE Objekt SET BEWOHNER = 99 WHERE ID = 1", -530, "\"TRCONSTR_148\""},
        {"UPDATE Feuerstaette SET BRENNSTOFFSORTE = 99 WHERE ID = 30", -297,
         "CHECK constraint TRCONSTR_156 "},
        {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (13, 'A1', NULL, 1)", -625, "WGSNR"},
        {"DELETE FROM Objekt WHERE NUMMER = 'VORLAGE'", -836, "FEHLER_DEFAULT_OBJEKT"},
        {"DELETE FROM Objekt WHERE NUMMER = 'A1'", -530, "FK_PARTEI_OBJEKT"},
    };
    for (const Case &c : cases) {
        try {
            db->sql().execute(QString::fromUtf8(c.statement));
            ADD_FAILURE() << "accepted: " << c.statement;
        } catch (const TestConnection::Error &e) {
            EXPECT_EQ(e.sqlCode, c.sqlCode) << c.statement << "\n" << e.what();
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << c.statement << "\n"
                                                                              << e.what();
        }
    }
}

TEST_F(Constraints, DesignationsAndDoorNumbersAreUniquePerObjectOnly)
{
    // The generator starts above 1000, as SchemaTest checks, so these rows cannot collide with the
    // small fixed IDs of the seed.
    EXPECT_NO_THROW(db->sql().execute({
        "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (GEN_ID(G$ID, 1), 'A2', '1', 1)",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), 'A2', 'A')",
        "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), 'A2', 'A')",
    }));
}

// The converter moves chimneys with a plain update and, when the target
// already has a designation, prefixes the clashing ones and tries again.
TEST(Designations, ClashRefusesTheMoveUntilRenamed)
{
    TestDatabase db;
    db.sql().execute({
        "INSERT INTO Objekt (ID, NUMMER) VALUES (1, 'S1')",
        "INSERT INTO Objekt (ID, NUMMER) VALUES (2, 'T1')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (10, 'S1', 'A')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (11, 'S1', 'B')",
        "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (12, 'T1', 'A')",
    });
    const QString move = QStringLiteral("UPDATE Rauchfang \nSET Objekt='T1' \nWHERE Objekt='S1'");
    // Touches only rows of S1 whose designation also occurs at T1: here 'A' of row 10, but not 'B'
    // of row 11. It has to run before the move, since afterwards no row belongs to S1.
    const QString rename = QStringLiteral("UPDATE Rauchfang R\nSET Bezeichnung='%1'||Bezeichnung\n"
                                          "WHERE Objekt='S1'\nAND EXISTS (Select * FROM Rauchfang R1 \n"
                                          "WHERE R1.Objekt='T1' AND R1.Bezeichnung=R.Bezeichnung)");
    try {
        db.sql().execute(move);
        ADD_FAILURE() << "clashing designations accepted";
    } catch (const TestConnection::Error &e) {
        EXPECT_EQ(e.sqlCode, -803) << e.what();
    }
    // The prefix has 10 characters, so with 'A' the result has 11 and overflows the VARCHAR(10)
    // column. The rename fails with -802, the code for overflow and string truncation, and nothing
    // may be moved.
    try {
        db.sql().execute({rename.arg("123456789-"), move});
        ADD_FAILURE() << "designation longer than the column accepted";
    } catch (const TestConnection::Error &e) {
        EXPECT_EQ(e.sqlCode, -802) << e.what();
    }
    // Starts from the unchanged rows: had either failed attempt left a trace, the expected list
    // would not come out. Row 10 becomes '3-A', row 11 keeps 'B', and row 12, at T1 from the
    // start, keeps 'A'.
    db.sql().execute({rename.arg("3-"), move});
    EXPECT_EQ(db.sql().rows("SELECT ID, BEZEICHNUNG FROM Rauchfang WHERE OBJEKT = 'T1' ORDER BY ID"),
              (QList<QStringList>{{"10", "3-A"}, {"11", "B"}, {"12", "A"}}));
}

struct Access
{
    const char *user;
    const char *role;
    const char *statement;
    // False asks for a refusal for lack of rights, not for just any error.
    bool allowed;
};

TEST(Roles, GrantTheRightsOfTheirKindOfUser)
{
    TestDatabase db;
    // An empty role leaves a user with only the rights held without one, so even MEISTER may not
    // count the objects. Naming a role is not enough either: LAPTOP asking for ROLLE_MEISTER must
    // still be refused the delete.
    const Access cases[] = {
        {"MEISTER", "ROLLE_MEISTER", "UPDATE OPTIONS SET WERT = 'N' WHERE NAME = 'BRUTTO'", true},
        {"MEISTER", "ROLLE_MEISTER", "DELETE FROM Objekt", true},
        {"MEISTER", "", "SELECT COUNT(*) FROM Objekt", false},
        {"GESELLE", "ROLLE_GESELLE", "DELETE FROM Objekt", true},
        {"GESELLE", "ROLLE_GESELLE", "SELECT f_GetName(NULL, NAME) FROM DBUSER", true},
        {"GESELLE", "ROLLE_GESELLE", "UPDATE OPTIONS SET WERT = 'N' WHERE NAME = 'BRUTTO'", false},
        {"LAPTOP", "ROLLE_LAPTOP", "SELECT u_Str2Name(TITEL, VORNAME, NAME1) FROM Person", true},
        {"LAPTOP", "ROLLE_LAPTOP", "UPDATE Emission SET DATUM = 'NOW'", true},
        {"LAPTOP", "ROLLE_LAPTOP", "DELETE FROM Objekt", false},
        {"LAPTOP", "ROLLE_MEISTER", "DELETE FROM Objekt", false},
        {"TVLOGIN", "", "SELECT NAME, ROLLE, Sachbearbeiter FROM DBUSER", true},
        {"TVLOGIN", "", "SELECT COUNT(*) FROM Objekt", false},
    };
    for (const Access &c : cases) {
        // Connecting stays outside the try, so a failed login ends the test with an exception
        // instead of passing for a refused statement.
        TestConnection connection(db.path(), QLatin1String(c.user), {}, QLatin1String(c.role));
        try {
            // The comparison is case-sensitive: a query added to the table must begin with SELECT
            // in capitals to be run through rows().
            if (QByteArray(c.statement).startsWith("SELECT"))
                connection.rows(QLatin1String(c.statement));
            else
                connection.execute(QLatin1String(c.statement));
            EXPECT_TRUE(c.allowed) << c.user << "/" << c.role << ": " << c.statement;
        } catch (const TestConnection::Error &e) {
            EXPECT_FALSE(c.allowed) << c.user << "/" << c.role << ": " << c.statement << "\n" << e.what();
            // -551 is the code for a missing privilege. A misspelt table or column would carry
            // another code and fail here, even where a refusal is expected.
            EXPECT_EQ(e.sqlCode, -551) << e.what();
        }
    }
}

} // namespace

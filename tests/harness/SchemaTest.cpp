// The database that sql/ builds: the columns and types the program relies
// on, the procedure, generator and functions, the constraint names behind the
// suite's messages, the roles and the start-up rows.
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

// Builds the database once for the whole suite. The tests only query it, apart from drawing
// numbers from the generators, so they can run in any order.
class Schema : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>(); }
    static void TearDownTestSuite() { db.reset(); }
    // Dereferences db, so it is valid only between SetUpTestSuite and TearDownTestSuite.
    static TestConnection &sql() { return db->sql(); }
    static inline std::unique_ptr<TestDatabase> db;
};

struct Column
{
    // Table and column may be written in any case, since columnType converts them to capitals.
    const char *table;
    const char *column;
    const char *type; // as the system tables describe it
};

// Type of a column as "INTEGER", "SMALLINT", "VARCHAR(10)", "CHAR(1)",
// "NUMERIC(15,2)", "TIMESTAMP" or "BLOB".
QString columnType(TestConnection &sql, const QString &table, const QString &column)
{
    // The system tables keep unquoted names in capitals, hence toUpper. RDB$RELATION_FIELDS knows
    // which columns a table has, while the type sits in RDB$FIELDS under the name given by
    // RDB$FIELD_SOURCE. Without a match, value(0) gives an empty list instead of failing.
    const QStringList row =
        sql.rows(QStringLiteral(
                     "SELECT F.RDB$FIELD_TYPE, F.RDB$FIELD_LENGTH, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE "
                     "FROM RDB$RELATION_FIELDS R JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                     "WHERE R.RDB$RELATION_NAME = '%1' AND R.RDB$FIELD_NAME = '%2'")
                     .arg(table.toUpper(), column.toUpper()))
            .value(0);
    // Must come before the indexed reads below, which need four fields. The word equals no
    // expected type, so an absent column shows up as a plain mismatch.
    if (row.isEmpty())
        return QStringLiteral("missing");
    const int type = row[0].toInt();
    // The system tables store the scale as a negative number: -2 stands for two decimals.
    const int scale = -row[3].toInt();
    // Has to precede the switch, because a scaled column is stored under an ordinary type:
    // NUMERIC(5,2) sits in an INTEGER, type 8, and would be reported as one. Type 27 is DOUBLE
    // PRECISION, for which the precision is taken as 15, so a scale of -2 there gives
    // "NUMERIC(15,2)".
    if (scale > 0)
        return QStringLiteral("NUMERIC(%1,%2)").arg(type == 27 ? 15 : row[2].toInt()).arg(scale);
    switch (type) {
    case 7:
        return QStringLiteral("SMALLINT");
    case 8:
        return QStringLiteral("INTEGER");
    // RDB$FIELD_LENGTH counts bytes, so this equals the declared length only while the column uses
    // one byte per character. A multi-byte character set would make the expected lengths fail.
    case 14:
        return QStringLiteral("CHAR(%1)").arg(row[1]);
    case 37:
        return QStringLiteral("VARCHAR(%1)").arg(row[1]);
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 261:
        return QStringLiteral("BLOB");
    // Keeps the number, so that the failure message tells which type was found; a BIGINT, for
    // instance, reads "type 16".
    default:
        return QStringLiteral("type %1").arg(type);
    }
}

TEST_F(Schema, ColumnsHaveTheTypesTheProgramReadsThemWith)
{
    const Column columns[] = {
        {"Objekt", "ID", "INTEGER"},
        {"Objekt", "NUMMER", "VARCHAR(10)"},
        {"Objekt", "OBJEKTTYP", "VARCHAR(40)"},
        {"Objekt", "KUNDE", "VARCHAR(10)"},
        {"Objekt", "FIRMA", "SMALLINT"},
        {"Objekt", "MITARBEITER", "CHAR(1)"},
        {"Objekt", "SUCHCODE", "VARCHAR(40)"},
        {"Objekt", "BEWOHNER", "INTEGER"},
        {"Objekt", "PAUSCHALBETRAG", "NUMERIC(15,2)"},
        {"Objekt", "PREISKLASSE", "SMALLINT"},
        {"Objekt", "MODUS", "SMALLINT"},
        {"Objekt", "ALIQUOT", "CHAR(1)"},
        {"Objekt", "BEARBEITUNG", "TIMESTAMP"},
        {"Objekt", "KEHRBUCH", "VARCHAR(10)"},
        {"Person", "ID", "INTEGER"},
        {"Person", "ANREDE", "VARCHAR(255)"},
        {"Person", "TITEL", "VARCHAR(40)"},
        {"Person", "VORNAME", "VARCHAR(40)"},
        {"Person", "NAME1", "VARCHAR(40)"},
        {"Person", "NAME2", "VARCHAR(80)"},
        {"Person", "NAME3", "VARCHAR(255)"},
        {"Person", "TEL1", "VARCHAR(80)"},
        {"Person", "TEL2", "VARCHAR(80)"},
        {"Person", "FAX", "VARCHAR(80)"},
        {"Person", "ADRESSE", "INTEGER"},
        {"Person", "HNR", "SMALLINT"},
        {"Person", "HNRTXT", "VARCHAR(40)"},
        {"Adresse", "ID", "INTEGER"},
        {"Adresse", "STRASSE", "VARCHAR(40)"},
        {"Adresse", "ORT", "INTEGER"},
        {"Ort", "ID", "INTEGER"},
        {"Ort", "PLZ", "VARCHAR(6)"},
        {"Ort", "ORT", "VARCHAR(40)"},
        {"PARTEI", "ID", "INTEGER"},
        {"PARTEI", "OBJEKT", "VARCHAR(10)"},
        {"PARTEI", "WGSNR", "VARCHAR(10)"},
        {"PARTEI", "PERSON", "INTEGER"},
        {"PARTEI", "KUNDE", "VARCHAR(10)"},
        {"PARTEI", "STIEGE", "VARCHAR(10)"},
        {"PARTEI", "GESCHOSS", "VARCHAR(10)"},
        {"PARTEI", "LFDNR", "SMALLINT"},
        {"Rauchfang", "OBJEKT", "VARCHAR(10)"},
        {"Rauchfang", "BEZEICHNUNG", "VARCHAR(10)"},
        {"Feuerstaette", "OBJEKT", "VARCHAR(10)"},
        {"Feuerstaette", "PARTEIID", "INTEGER"},
        {"Feuerstaette", "BEZEICHNUNG", "VARCHAR(10)"},
        {"Emission", "OBJEKT", "VARCHAR(10)"},
        {"Planleistung", "OBJEKT", "VARCHAR(10)"},
        {"Planleistung", "PARTEIID", "INTEGER"},
        {"Planleistung", "KUNDE", "VARCHAR(10)"},
        {"Mangel", "OBJEKT", "VARCHAR(10)"},
        {"Mangel", "DATENSATZ", "INTEGER"},
        {"Mangel", "TABELLE", "INTEGER"},
        {"Notiz", "OBJEKT", "VARCHAR(10)"},
        {"Notiz", "DATENSATZ", "INTEGER"},
        {"Notiz", "TABELLE", "INTEGER"},
        {"OLE", "OBJEKT", "VARCHAR(10)"},
        {"Objektabrechnung", "OBJEKT", "VARCHAR(10)"},
        {"Leistungsabrechnung", "OBJEKT", "VARCHAR(10)"},
        {"Termin", "OBJEKT", "VARCHAR(10)"},
        {"Dokument", "OBJEKT", "VARCHAR(10)"},
        {"Befund", "OBJEKT", "VARCHAR(10)"},
        {"DBUSER", "NAME", "VARCHAR(31)"},
        {"DBUSER", "ROLLE", "VARCHAR(31)"},
        {"DBUSER", "SACHBEARBEITER", "INTEGER"},
        {"OPTIONS", "NAME", "VARCHAR(40)"},
        {"OPTIONS", "WERT", "VARCHAR(255)"},
        {"KontoName", "ID", "INTEGER"},
        {"KontoName", "UST_PROZ", "NUMERIC(5,2)"},
        {"REPORT", "ID", "INTEGER"},
        {"REPORT", "NAME", "VARCHAR(40)"},
        {"REPORT", "TYP", "INTEGER"},
        {"REPORT", "DMTYP", "INTEGER"},
        {"REPORT", "DMNAME", "VARCHAR(255)"},
        {"REPORT", "WIZARDTYP", "SMALLINT"},
        {"REPORT", "ERSTELLTVON", "VARCHAR(40)"},
        {"REPORT", "DATUM", "TIMESTAMP"},
        {"REPORT", "WSQ", "BLOB"},
        {"REPORT", "REPORT", "BLOB"},
        {"REPORT", "HINTERGRUND", "BLOB"},
        {"REPORT", "BESCHREIBUNG", "BLOB"},
        {"REPORT", "OPTIONS", "BLOB"},
        {"REPORT", "FRVERSION", "SMALLINT"},
        {"REPORT", "BASEID", "INTEGER"},
        {"REPORT", "AKTIV", "CHAR(1)"},
        {"REPORT", "OPTID", "SMALLINT"},
        {"SCRIPT", "ID", "INTEGER"},
        {"SCRIPT", "TYP", "SMALLINT"},
        {"SCRIPT", "DATA", "BLOB"},
        {"SCRIPT", "ORIGINAL", "CHAR(1)"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every deviating column, each with its
    // table and name.
    for (const Column &c : columns)
        EXPECT_EQ(columnType(sql(), QLatin1String(c.table), QLatin1String(c.column)), QLatin1String(c.type))
            << c.table << "." << c.column;
}

TEST_F(Schema, EveryObjectColumnOfTheDependentTablesIsIndexed)
{
    // Written in capitals because the query below compares them as they stand, without the
    // conversion columnType does. A name in mixed case would find no index and fail.
    const char *tables[] = {"PARTEI", "RAUCHFANG", "FEUERSTAETTE", "EMISSION",         "PLANLEISTUNG",
                            "MANGEL", "NOTIZ",     "OLE",          "OBJEKTABRECHNUNG", "LEISTUNGSABRECHNUNG",
                            "TERMIN", "DOKUMENT",  "BEFUND"};
    // Only position 0 counts: an index with OBJEKT as a later segment does not help a search by
    // object alone. Indexes the server creates for keys are listed here too, so a unique key that
    // starts with OBJEKT is enough.
    for (const char *table : tables)
        EXPECT_GE(
            sql()
                .value(QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES I "
                                      "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                      "WHERE I.RDB$RELATION_NAME = '%1' AND S.RDB$FIELD_NAME = 'OBJEKT' "
                                      "AND S.RDB$FIELD_POSITION = 0")
                           .arg(QLatin1String(table)))
                .toInt(),
            1)
            << table;
}

TEST_F(Schema, FunctionsBuildNamesAndAddresses)
{
    // A missing part takes its blank with it: 'Huber' without a title has no leading blank, and
    // house number 3 without a street gives "3a". The text after the house number is appended
    // directly, so 5 and '//7' become "5//7".
    struct Case
    {
        const char *call;
        const char *expected; // nullptr: NULL
    } cases[] = {
        {"f_GetName('Dr.', 'Huber')", "Dr. Huber"},
        {"f_GetName(NULL, 'Huber')", "Huber"},
        {"f_GetName('Ing.', NULL)", "Ing."},
        {"f_GetName(NULL, NULL)", nullptr},
        {"u_Str2Adresse('Hauptstraße', 12, '/2/5')", "Hauptstraße 12/2/5"},
        {"u_Str2Adresse('Gartengasse', 5, '//7')", "Gartengasse 5//7"},
        {"u_Str2Adresse('Am Anger', NULL, NULL)", "Am Anger"},
        {"u_Str2Adresse(NULL, 3, 'a')", "3a"},
        {"u_Str2Name('Mag.', 'Anna', 'Gruber')", "Mag. Anna Gruber"},
        {"u_Str2Name(NULL, 'Jörg', 'Weiß')", "Jörg Weiß"},
        {"u_Str2Name(NULL, NULL, 'Huber')", "Huber"},
    };
    for (const Case &c : cases) {
        // RDB$DATABASE has exactly one row, so the call is evaluated once. The calls go through
        // fromUtf8 because some contain umlauts or ß.
        const QString result =
            sql().value(QStringLiteral("SELECT %1 FROM RDB$DATABASE").arg(QString::fromUtf8(c.call)));
        // NULL and an empty text must be told apart: isNull is false for an empty but non-null
        // QString, so a function returning '' instead of NULL fails.
        if (c.expected)
            EXPECT_EQ(result, QString::fromUtf8(c.expected)) << c.call;
        else
            EXPECT_TRUE(result.isNull()) << c.call << " gave " << result.toStdString();
    }
}

TEST_F(Schema, FunctionResultsHaveTheirDeclaredLengths)
{
    // %1 becomes 40 characters and %2 becomes 200, enough to fill the shorter results completely
    // and to overrun the last one.
    const QStringList row =
        sql()
            .rows(QStringLiteral(
                      "SELECT CHAR_LENGTH(f_GetName('%1', '%1')), CHAR_LENGTH(u_Str2Adresse('%1', 1, '%1')), "
                      "CHAR_LENGTH(u_Str2Name('%1', '%2', '%2')) FROM RDB$DATABASE")
                      .arg(QString(40, QLatin1Char('x')), QString(200, QLatin1Char('y'))))
            .value(0);
    // Two names and a blank make 40 + 1 + 40 = 81; street, blank, the digit 1 and the text make 40
    // + 1 + 1 + 40 = 82. The full name would need 40 + 1 + 200 + 1 + 200 = 442 characters and is
    // expected cut to 254.
    EXPECT_EQ(row, (QStringList{QStringLiteral("81"), QStringLiteral("82"), QStringLiteral("254")}));
}

TEST_F(Schema, GetIdDrawsFromTheIdGenerator)
{
    const int first = sql().value(QStringLiteral("EXECUTE PROCEDURE Get_ID")).toInt();
    // Draws from G$ID directly. Only if the procedure uses the same generator with a step of 1 is
    // this the very next number; a draw placed between the two lines would break the comparison.
    const int second = sql().value(QStringLiteral("SELECT GEN_ID(G$ID, 1) FROM RDB$DATABASE")).toInt();
    // Numbers up to 1000 stay free for rows with fixed IDs, such as the accounts 150 and 151 read
    // in StartUpRowsArePresent.
    EXPECT_GT(first, 1000);
    EXPECT_EQ(second, first + 1);
    // Asks only that E$ID exists and yields a number; which one does not matter.
    EXPECT_FALSE(sql().value(QStringLiteral("SELECT GEN_ID(E$ID, 1) FROM RDB$DATABASE")).isEmpty());
}

TEST_F(Schema, StartUpRowsArePresent)
{
    // Compares the whole table, so an additional user fails as well as a missing one. ORDER BY
    // fixes the sequence, which SQL otherwise leaves open.
    EXPECT_EQ(
        sql().rows(QStringLiteral("SELECT NAME, ROLLE, Sachbearbeiter FROM DBUSER ORDER BY Sachbearbeiter")),
        (QList<QStringList>{{"MEISTER", "ROLLE_MEISTER", "1"},
                            {"GESELLE", "ROLLE_GESELLE", "2"},
                            {"LAPTOP", "ROLLE_LAPTOP", "3"}}));
    // Any version 2.x passes. If the row is missing, the text does not start with "2." and the
    // check fails.
    EXPECT_TRUE(
        sql().value(QStringLiteral("SELECT WERT FROM OPTIONS WHERE NAME = 'DB_VERSION'")).startsWith("2."));
    // The two decimals come from the scale of NUMERIC(5,2); the comparison is by text, so "20"
    // would not do.
    EXPECT_EQ(sql().value(QStringLiteral("SELECT Ust_Proz FROM KontoName WHERE ID = 150")),
              QStringLiteral("20.00"));
    // The name contains ä and ß, so this also fails if the start-up rows were loaded or read in
    // the wrong character set.
    EXPECT_EQ(sql().value(QStringLiteral("SELECT NAME FROM KontoName WHERE ID = 151")),
              QStringLiteral("Umsatzsteuer ermäßigt"));
}

} // namespace

// The generated demo data: rows in every table, the irregular cases the
// program has to cope with, and the converter's list statements on it.
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

class Seed : public ::testing::Test
{
protected:
    // The database is built once for the whole suite and shared through db. The tests only read
    // from it, so they may run in any order; a test that wrote to it would shift the row counts
    // the others rely on.
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>(300); }
    static void TearDownTestSuite() { db.reset(); }
    // Runs a statement with a single number as its result. Text that is no number turns into 0 in
    // toInt(), which the lower-bound checks below report as a failure.
    static int count(const QString &select) { return db->sql().value(select).toInt(); }
    static inline std::unique_ptr<TestDatabase> db;
};

// The source list of the converter, as the program runs it.
const char *const sourceList = "SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, \n"
                               "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, \n"
                               "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,\n"
                               "       Person.Anrede, P.Titel, P.Name1, \n"
                               "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,\n"
                               "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,\n"
                               "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,\n"
                               "       Ort.PLZ, Ort.Ort, P.HNR, P.HNRTXT,\n"
                               "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch\n"
                               "FROM Objekt O\n"
                               "JOIN Person P ON Objekt.Bewohner=Person.ID \n"
                               "JOIN Adresse Ad ON Person.Adresse=Adresse.ID\n"
                               "JOIN Ort ON Adresse.Ort=Ort.ID\n"
                               "ORDER BY O.Nummer";

// The target list.
const char *const targetList = "SELECT O.ID, O.Nummer, O.ObjektTyp, O.Kunde, \n"
                               "       O.Firma, O.Mitarbeiter, O.Suchcode, O.Bewohner, \n"
                               "       O.PauschalBetrag, O.Preisklasse, O.Modus, O.Aliquot,\n"
                               "       Person.Anrede, P.Titel, P.Name1, \n"
                               "       Person.Name2, Person.Name3, Person.Tel1, Person.Tel2, Person.Fax,\n"
                               "       u_Str2Adresse(Ad.Strasse, P.HNR, P.HNRTXT) Adresse,\n"
                               "       u_Str2Name(P.Titel, P.Vorname, P.Name1) Titelname,\n"
                               "       Ort.PLZ, Ort.Ort, HNR, HNRTXT,\n"
                               "       Adresse.Strasse, O.Bearbeitung, O.Kehrbuch\n"
                               "FROM Objekt O\n"
                               "JOIN Person P ON Objekt.Bewohner=Person.ID \n"
                               "JOIN Adresse Ad ON Person.Adresse=Adresse.ID\n"
                               "JOIN Ort ON Adresse.Ort=Ort.ID\n"
                               "ORDER BY Nummer\n";

TEST_F(Seed, EveryTableHoldsRows)
{
    // 300 objects asked for in SetUpTestSuite() plus the template object make 301; the list test
    // below starts from the same total.
    EXPECT_EQ(count("SELECT COUNT(*) FROM Objekt"), 301); // with the suite's template object
    const char *tables[] = {
        "Ort",      "Adresse",      "Person", "Kunde", "PARTEI", "Rauchfang",        "Feuerstaette",
        "Emission", "Planleistung", "Mangel", "Notiz", "OLE",    "Objektabrechnung", "Leistungsabrechnung",
        "Termin",   "Dokument",     "Befund"};
    // The bound is strict, so each table needs at least 11 rows. The table name is streamed into
    // the failure text because the loop shares one line for all of them.
    for (const char *table : tables)
        EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))), 10) << table;
    // RDB$RELATIONS is Firebird's own catalogue of tables and views. STARTING WITH compares
    // case-sensitively, and unquoted names are stored in capitals, hence the spelling SEED.
    EXPECT_EQ(count("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME STARTING WITH 'SEED'"), 0);
}

// The list statements use inner joins, so an object drops out at the first link that is NULL. The
// test counts the breaks at each link and expects the list to be short by exactly their sum.
TEST_F(Seed, ListsLeaveOutObjectsWithoutOccupantAddressOrPlace)
{
    const int withoutOccupant = count("SELECT COUNT(*) FROM Objekt WHERE BEWOHNER IS NULL");
    // The inner join to Person leaves out objects without an occupant, so they are not counted a
    // second time here. The next count does the same one link further, which keeps the three
    // numbers free of overlap and lets them be subtracted together.
    const int withoutAddress = count("SELECT COUNT(*) FROM Objekt O JOIN Person P ON O.BEWOHNER = P.ID "
                                     "WHERE P.ADRESSE IS NULL");
    const int withoutPlace = count("SELECT COUNT(*) FROM Objekt O JOIN Person P ON O.BEWOHNER = P.ID "
                                   "JOIN Adresse A ON P.ADRESSE = A.ID WHERE A.ORT IS NULL");
    EXPECT_GT(withoutOccupant, 1); // the template object and a few others
    EXPECT_GT(withoutAddress, 0);
    EXPECT_GT(withoutPlace, 0);

    const QList<QStringList> sources = db->sql().rows(QLatin1String(sourceList));
    // With, say, 4, 3 and 2 objects broken at the three links, the list would have to hold 301 - 9
    // = 292 rows.
    EXPECT_EQ(sources.size(), 301 - withoutOccupant - withoutAddress - withoutPlace);
    // Both statements join the same tables in the same way and differ only in their columns and
    // ordering, so the row counts must agree.
    EXPECT_EQ(db->sql().rows(QLatin1String(targetList)).size(), sources.size());
    for (const QStringList &row : sources) {
        // Columns count from 0 in the order of the source list: 1 is O.Nummer, 20 is Titelname and
        // 21 is Adresse. The target list has the last two the other way round, so these indexes
        // fit the source rows only.
        EXPECT_FALSE(row[20].isEmpty()) << "name of " << row[1].toStdString();
        EXPECT_FALSE(row[21].isEmpty()) << "address of " << row[1].toStdString();
    }
}

TEST_F(Seed, PartyListAnswersForEveryObjectWithParties)
{
    // The object number replaces %1 inside the quotes. The LEFT JOIN keeps a party whose person is
    // missing, so such a row still counts in the sum at the end instead of vanishing from the
    // list.
    const QString partyList =
        QStringLiteral("SELECT Partei.ID, Partei.WgsNr, Partei.Person, Partei.Objekt, Partei.Kunde,\n"
                       "               Partei.Stiege, Partei.Geschoss, Partei.LfdNr,\n"
                       "               f_GetName(P.Titel, P.Name1) Name1, Person.Name2, Person.Tel1\n"
                       "FROM PARTEI\n"
                       "LEFT JOIN Person P ON Partei.Person=Person.ID\n"
                       "WHERE Objekt='%1'");
    // DISTINCT yields every object once. Without it an object with three parties would be queried
    // three times and contribute nine rows to the total instead of three.
    const QStringList objects = [] {
        QStringList numbers;
        for (const QStringList &row : db->sql().rows("SELECT DISTINCT OBJEKT FROM PARTEI"))
            numbers << row[0];
        return numbers;
    }();
    // With fewer than 21 objects the loop would prove little, so the test ends here.
    ASSERT_GT(objects.size(), 20);
    int parties = 0;
    for (const QString &number : objects) {
        const QList<QStringList> rows = db->sql().rows(partyList.arg(number));
        EXPECT_FALSE(rows.isEmpty()) << number.toStdString();
        // Index 8 is the result of f_GetName, after the eight plain columns from Partei.ID to
        // Partei.LfdNr.
        for (const QStringList &row : rows)
            EXPECT_FALSE(row[8].isEmpty()) << "name of a party of " << number.toStdString();
        parties += int(rows.size());
    }
    // Equal totals show that the lists per object together cover the table. A party with OBJEKT
    // NULL would be counted here but never match the WHERE clause, and so break the equality.
    EXPECT_EQ(parties, count("SELECT COUNT(*) FROM PARTEI"));
}

TEST_F(Seed, DataHasTheIrregularitiesOfRealData)
{
    // One irregularity and the statement counting it; a single matching row is enough. SIMILAR TO
    // has to match the whole value, so '/2/5' counts as floor and door, while '/1/2/5' counts only
    // for the pattern with the staircase.
    struct Case
    {
        const char *what;
        const char *select;
    } cases[] = {
        {"object numbers ending in a letter", "SELECT COUNT(*) FROM Objekt WHERE NUMMER SIMILAR TO '%[A-Z]'"},
        {"object numbers ending in a blank", "SELECT COUNT(*) FROM Objekt WHERE NUMMER LIKE '% '"},
        {"house numbers with floor and door",
         "SELECT COUNT(*) FROM Person WHERE HNRTXT SIMILAR TO '/[0-9]+/[0-9]+'"},
        {"house numbers with door only", "SELECT COUNT(*) FROM Person WHERE HNRTXT SIMILAR TO '//[0-9]+'"},
        {"staircase, floor and door",
         "SELECT COUNT(*) FROM Person WHERE HNRTXT SIMILAR TO '/[0-9]+/[0-9]+/[0-9]+'"},
        {"chimney designations shared between objects",
         "SELECT COUNT(*) FROM (SELECT BEZEICHNUNG FROM Rauchfang GROUP BY 1 HAVING COUNT(*) > 1)"},
        {"appliance designations shared between objects",
         "SELECT COUNT(*) FROM (SELECT BEZEICHNUNG FROM Feuerstaette GROUP BY 1 HAVING COUNT(*) > 1)"},
        {"objects with several parties",
         "SELECT COUNT(*) FROM (SELECT OBJEKT FROM PARTEI GROUP BY 1 HAVING COUNT(*) > 1)"},
        {"appliances of a party", "SELECT COUNT(*) FROM Feuerstaette WHERE PARTEIID IS NOT NULL"},
        {"umlauts", "SELECT COUNT(*) FROM Person WHERE NAME1 CONTAINING 'ö' OR VORNAME CONTAINING 'ü'"},
    };
    // The statements are decoded as UTF-8 because one of them searches for umlauts; read as
    // Latin-1, 'ö' would become two characters and match nothing.
    for (const Case &c : cases)
        EXPECT_GT(count(QString::fromUtf8(c.select)), 0) << c.what;
}

} // namespace

// The search for objects that should be parties of another object: street
// names and house numbers as they compare, pairs of addresses in a real
// database (proposed or not, which side becomes the target, which door), the
// list file it writes, and how much of what the demo-data generator planted
// it finds.
#include "CandidateQuality.h"
#include "QStringPrinter.h"
#include "TestDatabase.h"

#include "conversion/CandidateFinder.h"
#include "conversion/ConversionList.h"
#include "db/QXDatabase.h"
#include "db/QXTransaction.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Two spellings count as one street when their normalized forms are equal. Case, hyphens, blanks,
// umlauts written as two letters and abbreviated endings must not matter, while the kind of street
// must: Mühlgasse and Mühlweg stay apart, as do Obere and Untere Bahngasse.
TEST(CandidateNames, SpellingsOfOneStreetCompareEqual)
{
    const struct
    {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        {"Hauptstraße", "Hauptstrasse", true},
        {"Hauptstraße", "Hauptstr.", true},
        {"Hauptstraße", "HAUPTSTRASSE", true},
        {"Hauptstraße", "hauptstr", true},
        {"Hauptstraße", "Haupt-Straße", true},
        {"Wiener Straße", "Wienerstraße", true},
        {"Wiener Straße", "Wiener-Str.", true},
        {"Kaiser-Josef-Straße", "Kaiser Josef Straße", true},
        {"Kirchengasse", "Kircheng.", true},
        {"Kirchengasse", "Kirchen G.", true},
        {"Kirchengasse", "Kirchen-Gasse", true},
        {"Mühlgasse", "Muehlgasse", true},
        {"Mühlgasse", "MÜHLGASSE", true},
        {"Schloßberg", "Schlossberg", true},
        {"Südtiroler Platz", "Suedtiroler Pl.", true},
        {"St. Pölten", "Sankt Pölten", true},
        {" Am Anger ", "Am Anger", true},
        {"Hauptstraße", "Hauptplatz", false},
        {"Mühlgasse", "Mühlweg", false},
        {"Kirchengasse", "Kirchenweg", false},
        {"Schulgasse", "Schulstraße", false},
        {"Obere Bahngasse", "Untere Bahngasse", false},
    };
    // Compares the outcome with the expected one, so the rows marked false fail when normalizing
    // goes too far and makes two streets one.
    for (const auto &c : cases)
        EXPECT_EQ(normalizedName(QString::fromUtf8(c.a)) == normalizedName(QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b << ": " << normalizedName(QString::fromUtf8(c.a)).toStdString() << " / "
            << normalizedName(QString::fromUtf8(c.b)).toStdString();
}

// The expected values are house, whether a flat is named, staircase, floor, door and unreadable.
// Bare numbers after the house are read from the right: in 14/1/2/8 the door is 8, the floor 2 and
// the staircase 1, and with one number fewer the staircase is empty. A word overrides the
// position, so "Stiege 3" is a staircase where a bare 3 would be a floor.
TEST(CandidateNames, HouseNumberTextsNameTheBuildingAndTheFlat)
{
    const struct
    {
        const char *text;
        THouseNumber expected;
    } cases[] = {
        {"14", {"14", false, "", "", "", false}},
        {"14a", {"14a", false, "", "", "", false}},
        {"14 A", {"14a", false, "", "", "", false}},
        {"12-14", {"12-14", false, "", "", "", false}},
        {"14/", {"14", false, "", "", "", false}},
        {"14/8", {"14", true, "", "", "8", false}},
        {"14/2/8", {"14", true, "", "2", "8", false}},
        {"14/1/2/8", {"14", true, "1", "2", "8", false}},
        {"5//7", {"5", true, "", "", "7", false}},
        {"14 Top 8", {"14", true, "", "", "8", false}},
        {"14/Top 8", {"14", true, "", "", "8", false}},
        {"14/Tür 8", {"14", true, "", "", "8", false}},
        {"14 / Tür 8", {"14", true, "", "", "8", false}},
        {"14/2/Top 8", {"14", true, "", "2", "8", false}},
        {"14/Stiege 3/Top 8", {"14", true, "3", "", "8", false}},
        {"14a/8", {"14a", true, "", "", "8", false}},
        {"014/8", {"14", true, "", "", "8", false}},
        // not read: the object is compared with none
        {"14/1/2/3/4", {"14", false, "", "", "", true}},
        {"14 Hof", {"14", false, "", "", "", true}},
        {"14/Tür 12345678901", {"14", false, "", "", "", true}},
        {"Top 8", {"", false, "", "", "", false}},
        {"", {"", false, "", "", "", false}},
    };
    for (const auto &c : cases) {
        const THouseNumber h = parseHouseNumber(QString::fromUtf8(c.text));
        // The whole structure is compared at once. An unreadable text still keeps its leading
        // house number but must report no flat and no door.
        EXPECT_EQ(h, c.expected) << c.text << ": " << h.House.toStdString() << " flat " << h.Flat << " "
                                 << h.Stiege.toStdString() << "/" << h.Geschoss.toStdString() << "/"
                                 << h.Tuer.toStdString() << " unreadable " << h.Unreadable;
    }
}

// One side of a pair: place, street, house number text and the doors of the
// object's own parties.
struct Side
{
    const char *plz;
    const char *ort;
    const char *strasse;
    // The text as a user would write it; the fixture splits it into the two columns of Person.
    const char *hausNr;
    // Empty for most sides. Each entry becomes a party with that door in the object.
    QStringList doors = {};
};

// Rows are filled by position. The defaults let a near miss end after "false", as nothing else is
// looked at when no proposal is expected.
struct PairCase
{
    const char *what;
    Side a;
    Side b;
    // Expected: proposed, the target ('A' or 'B'), door, staircase, floor,
    // reason, refused.
    bool proposed;
    // 'A' is the first side and 'B' the second. The target is the object that stays; the other one
    // is to become its party.
    char target = 'B';
    const char *tuer = "";
    const char *stiege = "";
    const char *geschoss = "";
    const char *reason = "";
    // A refused pair is still proposed, but marked so; it is not the same as no proposal.
    bool refused = false;
};

// The plain house without parties, shared by many rows as one side of the pair.
const Side hs14{"8010", "Graz", "Hauptstraße", "14"};

// After the target come door, staircase and floor, in a different order from THouseNumber: "8",
// "", "2" means door 8 on floor 2. The house is the target of its flat on whichever side it
// stands. Between equal addresses the first side is the target, unless only the second has
// parties. A pair is refused when the flat has a party of its own or its door is already taken in
// the house.
const PairCase pairCases[] = {
    {"the same address twice", hs14, hs14, true, 'A', "", "", "", "gleiche Adresse"},
    {"flat 14/8",
     {"8010", "Graz", "Fabriksgasse", "14/8"},
     {"8010", "Graz", "Fabriksgasse", "14"},
     true,
     'B',
     "8",
     "",
     "",
     "Wohnung 8 im Haus 14"},
    {"flat 14/2/8",
     {"8010", "Graz", "Fabriksgasse", "14/2/8"},
     {"8010", "Graz", "Fabriksgasse", "14"},
     true,
     'B',
     "8",
     "",
     "2",
     "Wohnung 8 im Haus 14"},
    {"flat 14/1/2/8",
     {"8010", "Graz", "Fabriksgasse", "14"},
     {"8010", "Graz", "Fabriksgasse", "14/1/2/8"},
     true,
     'A',
     "8",
     "1",
     "2",
     "Wohnung 8 im Haus 14"},
    {"flat 14 Top 8",
     {"8010", "Graz", "Fabriksgasse", "14 Top 8"},
     {"8010", "Graz", "Fabriksgasse", "14"},
     true,
     'B',
     "8",
     "",
     "",
     "Wohnung 8 im Haus 14"},
    {"flat 14/Tür 8",
     {"8010", "Graz", "Fabriksgasse", "14/Tür 8"},
     {"8010", "Graz", "Fabriksgasse", "14"},
     true,
     'B',
     "8",
     "",
     "",
     "Wohnung 8 im Haus 14"},
    {"flat 5//7",
     {"8010", "Graz", "Fabriksgasse", "5//7"},
     {"8010", "Graz", "Fabriksgasse", "5"},
     true,
     'B',
     "7",
     "",
     "",
     "Wohnung 7 im Haus 5"},
    {"Str.", hs14, {"8010", "Graz", "Hauptstr.", "14"}, true, 'A', "", "", "", "Schreibweise"},
    {"ss", hs14, {"8010", "Graz", "Hauptstrasse", "14"}, true, 'A', "", "", "", "Schreibweise"},
    {"capitals", hs14, {"8010", "Graz", "HAUPTSTRASSE", "14"}, true, 'A', "", "", "", "Schreibweise"},
    {"G.",
     {"8010", "Graz", "Kirchengasse", "3"},
     {"8010", "Graz", "Kircheng.", "3"},
     true,
     'A',
     "",
     "",
     "",
     "Schreibweise"},
    {"umlaut",
     {"8010", "Graz", "Mühlgasse", "3"},
     {"8010", "Graz", "Muehlgasse", "3"},
     true,
     'A',
     "",
     "",
     "",
     "Schreibweise"},
    {"hyphens",
     {"8010", "Graz", "Kaiser-Josef-Straße", "3"},
     {"8010", "Graz", "Kaiser Josef Straße", "3"},
     true,
     'A',
     "",
     "",
     "",
     "Schreibweise"},
    {"place spelt otherwise",
     {"3100", "St. Pölten", "Linzer Straße", "3"},
     {"3100", "Sankt Pölten", "Linzer Straße", "3"},
     true,
     'A',
     "",
     "",
     "",
     "Schreibweise"},
    {"letter spelt otherwise",
     {"8010", "Graz", "Hauptstraße", "14 a"},
     {"8010", "Graz", "Hauptstraße", "14A"},
     true,
     'A',
     "",
     "",
     "",
     "Schreibweise"},
    {"flat of another spelling",
     {"8010", "Graz", "Hauptstr.", "14/8"},
     hs14,
     true,
     'B',
     "8",
     "",
     "",
     "Wohnung 8 im Haus 14"},
    {"target has parties",
     hs14,
     {"8010", "Graz", "Hauptstraße", "14", {"1", "2"}},
     true,
     'B',
     "",
     "",
     "",
     "gleiche Adresse"},
    {"flat with a party of its own",
     {"8010", "Graz", "Fabriksgasse", "14/8", {"1"}},
     {"8010", "Graz", "Fabriksgasse", "14"},
     true,
     'B',
     "8",
     "",
     "",
     "Wohnung 8 im Haus 14",
     true},
    {"door taken in the target",
     {"8010", "Graz", "Fabriksgasse", "14/1"},
     {"8010", "Graz", "Fabriksgasse", "14", {"1"}},
     true,
     'B',
     "1",
     "",
     "",
     "Wohnung 1 im Haus 14",
     true},
    // near misses: other buildings
    {"14a beside 14", {"8010", "Graz", "Hauptstraße", "14a"}, hs14, false},
    {"12-14 beside 12",
     {"8010", "Graz", "Hauptstraße", "12-14"},
     {"8010", "Graz", "Hauptstraße", "12"},
     false},
    {"another place", {"1010", "Wien", "Hauptstraße", "14"}, hs14, false},
    {"another postcode of the place",
     {"1010", "Wien", "Hauptstraße", "14"},
     {"1100", "Wien", "Hauptstraße", "14"},
     false},
    {"a flat in another place", {"1010", "Wien", "Hauptstraße", "14/8"}, hs14, false},
    {"14/8 where no 14 is",
     {"8010", "Graz", "Hauptstraße", "14/8"},
     {"8010", "Graz", "Hauptstraße", "16"},
     false},
    {"two flats without their house",
     {"8010", "Graz", "Hauptstraße", "14/8"},
     {"8010", "Graz", "Hauptstraße", "14/9"},
     false},
    {"another street", hs14, {"8010", "Graz", "Hauptplatz", "14"}, false},
    {"a house number text not read", {"8010", "Graz", "Hauptstraße", "14 Hof"}, hs14, false},
};

// Puts every pair into one database, built once for the suite. The search therefore sees all cases
// together, as it would see a real stock of objects, and must not mix them; the tests only read
// and roll back their transactions.
class CandidatePairs : public ::testing::Test
{
protected:
    // Collects the SQL for all cases and runs it in one go. A single counter supplies the IDs of
    // all tables, so an ID is never used twice, and the rows are queued in the order in which they
    // refer to each other: place, address, person, object, party.
    static void SetUpTestSuite()
    {
        db = std::make_unique<TestDatabase>();
        QStringList sql;
        int id = 1;
        // Each case in places of its own (the postcode's first digit stays).
        for (int k = 0; k < int(std::size(pairCases)); ++k) {
            const PairCase &c = pairCases[k];
            const Side *sides[] = {&c.a, &c.b};
            // The address ID of each side, by side index. Both entries are equal when the sides
            // share one address.
            QList<int> adresse;
            for (int s = 0; s < 2; ++s) {
                const Side &side = *sides[s];
                // Appends the case index: 8010 becomes 80103 in case 3 and 801012 in case 12.
                // Without it, the many houses at Hauptstraße 14 in Graz would be proposed for one
                // another across the cases.
                const QString plz = QString::fromUtf8(side.plz) + QString::number(k);
                const int ort = id++;
                sql << QStringLiteral("INSERT INTO Ort (ID, PLZ, ORT) VALUES (%1, '%2', '%3')")
                           .arg(ort)
                           .arg(plz, QString::fromUtf8(side.ort));
                // One address per street and place.
                if (s == 1 && QByteArray(c.a.strasse) == c.b.strasse && QByteArray(c.a.plz) == c.b.plz
                    && QByteArray(c.a.ort) == c.b.ort) {
                    // Takes back the place just queued for the second side, because it will use
                    // the first side's address; the skipped ID does no harm. The comparison is by
                    // bytes, so "Hauptstr." beside "Hauptstraße" does get an address and a place
                    // of its own.
                    sql.removeLast();
                    adresse << adresse[0];
                    continue;
                }
                adresse << id++;
                sql << QStringLiteral("INSERT INTO Adresse (ID, STRASSE, ORT) VALUES (%1, '%2', %3)")
                           .arg(adresse[s])
                           .arg(QString::fromUtf8(side.strasse))
                           .arg(ort);
            }
            for (int s = 0; s < 2; ++s) {
                const Side &side = *sides[s];
                const QString hausNr = QString::fromUtf8(side.hausNr);
                // Splits the text after its leading digits: "14/8" is stored as number 14 and text
                // "/8", "12-14" as 12 and "-14". The number goes into the SQL without quotes, so
                // each house number in the table has to begin with a digit.
                qsizetype digits = 0;
                while (digits < hausNr.size() && hausNr[digits].isDigit())
                    ++digits;
                const int person = id++;
                sql << QStringLiteral("INSERT INTO Person (ID, NAME1, ADRESSE, HNR, HNRTXT) "
                                      "VALUES (%1, 'Huber', %2, %3, '%4')")
                           .arg(person)
                           .arg(adresse[s])
                           .arg(hausNr.left(digits))
                           .arg(hausNr.mid(digits));
                // The number is also the key by which parties refer to their object and by which
                // the tests find their case again.
                const QString nummer = number(k, s);
                sql << QStringLiteral("INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (%1, '%2', %3)")
                           .arg(id++)
                           .arg(nummer)
                           .arg(person);
                // PARTEI.OBJEKT holds the object's number, not its ID. The parties share the
                // object's own person, since only the doors matter here.
                for (const QString &door : side.doors)
                    sql << QStringLiteral(
                               "INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (%1, '%2', '%3', %4)")
                               .arg(id++)
                               .arg(nummer, door)
                               .arg(person);
            }
        }
        db->sql().execute(sql);
    }
    // Releases the database as soon as the suite is done instead of at program exit.
    static void TearDownTestSuite() { db.reset(); }

    // Case 3 gives P3A and P3B, case 12 gives P12A and P12B.
    static QString number(int k, int side)
    {
        return QStringLiteral("P%1%2").arg(k).arg(side == 0 ? 'A' : 'B');
    }

    static inline std::unique_ptr<TestDatabase> db;
};

// Searches once over all cases, then sorts the proposals by case and compares each with its row of
// the table.
TEST_F(CandidatePairs, ProposedWithTargetAndDoorOrNot)
{
    TQXDatabase database;
    TQXTransaction transaction;
    db->open(database, transaction);
    const QList<TCandidate> found = CandidateSearch::find(&transaction);
    for (int k = 0; k < int(std::size(pairCases)); ++k) {
        const PairCase &c = pairCases[k];
        SCOPED_TRACE(c.what);
        QList<TCandidate> mine;
        // The prefix alone is not enough: "P1" also begins "P12A". Comparing the length as well
        // keeps case 1 (three characters) apart from case 12 (four). Only the source is tested, so
        // a pair reaching into another case still turns up here and fails on its target.
        for (const TCandidate &candidate : found)
            if (candidate.Quelle.startsWith(QStringLiteral("P%1").arg(k))
                && candidate.Quelle.size() == number(k, 0).size())
                mine << candidate;
        if (!c.proposed) {
            EXPECT_TRUE(mine.isEmpty())
                << mine.value(0).Quelle.toStdString() << " -> " << mine.value(0).Ziel.toStdString();
            continue;
        }
        // A second proposal for the same pair, such as the reverse direction, would be an error
        // too. It has to be an ASSERT because the next line reads the first element.
        ASSERT_EQ(mine.size(), 1);
        const TCandidate &p = mine[0];
        // Source and target must be the two sides of this case, in the expected direction.
        EXPECT_EQ(p.Ziel, number(k, c.target == 'A' ? 0 : 1));
        EXPECT_EQ(p.Quelle, number(k, c.target == 'A' ? 1 : 0));
        EXPECT_EQ(QStringList({p.Tuer, p.Stiege, p.Geschoss}),
                  QStringList({QString::fromUtf8(c.tuer), QString::fromUtf8(c.stiege),
                               QString::fromUtf8(c.geschoss)}));
        EXPECT_EQ(p.ReasonText, QString::fromUtf8(c.reason));
        EXPECT_EQ(p.Refused(), c.refused) << p.Hinweis.toStdString();
        EXPECT_GT(p.Score, 0);
        EXPECT_LE(p.Score, 100);
    }
    transaction.Rollback();
}

// Writes the proposals and reads them back with the reader used for list conversion, so both must
// agree on the file's columns and encoding.
TEST_F(CandidatePairs, ListFileIsReadByTheListConversion)
{
    TQXDatabase database;
    TQXTransaction transaction;
    db->open(database, transaction);
    const QList<TCandidate> found = CandidateSearch::find(&transaction);
    transaction.Rollback();
    // With an empty result the comparison below would pass without having checked anything.
    ASSERT_FALSE(found.isEmpty());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kandidaten.csv"));
    QString error;
    ASSERT_TRUE(writeCandidateList(file, found, error)) << error.toStdString();
    ListReader reader(file, {});
    int n = 0;
    for (ListRow row; reader.next(row); ++n) {
        // Stops before reading past the proposals if the file has too many rows; too few are
        // caught by the count after the loop.
        ASSERT_LT(n, found.size());
        // The reader delivers numbers without surrounding blanks, so the proposal's numbers are
        // trimmed for the comparison.
        EXPECT_EQ(row.Quelle, found[n].Quelle.trimmed());
        EXPECT_EQ(row.Ziel, found[n].Ziel.trimmed());
        EXPECT_EQ(row.Tuer, found[n].Tuer);
        EXPECT_EQ(row.Stiege, found[n].Stiege);
        EXPECT_EQ(row.Geschoss, found[n].Geschoss);
        EXPECT_TRUE(row.LfdNr.isEmpty());
    }
    EXPECT_EQ(n, found.size());

    // A folder that is not there: refused with the reason, no file.
    EXPECT_FALSE(writeCandidateList(dir.filePath(QStringLiteral("fehlt/k.csv")), found, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("fehlt/k.csv"))));
}

// The search in steps gives what it gives at once, and starts over when the
// transaction ended between two steps.
TEST_F(CandidatePairs, StepsGiveTheSameProposals)
{
    TQXDatabase database;
    TQXTransaction transaction;
    db->open(database, transaction);
    // The result of the uninterrupted search, taken first as the yardstick for the one in steps.
    const QList<TCandidate> whole = CandidateSearch::find(&transaction);
    CandidateSearch search(&transaction);
    int steps = 0;
    // step returns true once the search is complete. Seven rows at a time makes sure that it is
    // interrupted many times.
    while (!search.step(7)) {
        if (++steps == 5) {
            // Ends the transaction in mid-search, just once, as the counter passes 5 a single
            // time. The next step has to start over, which shows in the row count: it may be no
            // more than one step's 7 rows plus an allowance of 200.
            transaction.Rollback();
            EXPECT_FALSE(search.step(7));
            EXPECT_LE(search.rowsRead(), 7 + 200);
        }
    }
    // The sizes must agree before the loop, which uses one index for both lists. The order of the
    // proposals is compared along with their sources.
    ASSERT_EQ(search.result().size(), whole.size());
    for (int i = 0; i < whole.size(); ++i)
        EXPECT_EQ(search.result()[i].Quelle, whole[i].Quelle);
    transaction.Rollback();
}

// What the demo-data generator planted, found on a database of 3,000
// objects (the benchmark measures the same on 100,000).
TEST(CandidateQuality, PlantedPairsAreFoundAndNearMissesNeverGetADoor)
{
    TestDatabase seeded(3000);
    // The generator's own record of what it planted: source, target, door, staircase, floor and
    // kind of case.
    const QList<QStringList> truth = seeded.sql().rows(
        QStringLiteral("SELECT QUELLE, ZIEL, TUER, STIEGE, GESCHOSS, FALL FROM DEMO_KANDIDAT"));
    // The helper's connection is closed before the program's connection opens the same database,
    // as in the other tests.
    seeded.closeSql();
    TQXDatabase database;
    TQXTransaction transaction;
    seeded.open(database, transaction);
    const QList<TCandidate> found = CandidateSearch::find(&transaction);
    transaction.Rollback();
    const CandidateQuality q = measureCandidates(found, truth);
    // Adds the table to any failure below; the line after it prints the table on success as well.
    SCOPED_TRACE(q.table().toStdString());
    std::cerr << q.table().toStdString() << "\n";
    // Minimum counts, so that the ratios below rest on enough cases. With 140 planted pairs, a
    // recall of 0.95 means that at least 133 are found.
    EXPECT_GE(q.planted, 140);
    EXPECT_GE(q.nearMisses, 50);
    EXPECT_GE(q.precision(), 0.98);
    EXPECT_GE(q.recall(), 0.95);
    // The strictest demand, with no tolerance: a near miss proposed with a door would put a party
    // into the wrong building.
    EXPECT_EQ(q.nearWithDoor, 0);
    // Finding the pair is not enough; the details of the flat have to be right for each one found.
    EXPECT_EQ(q.foundWithFlat, q.found);
    // Shows that the planted data include pairs that are refused, and that the search marks them.
    EXPECT_GT(q.refusedMarked, 0);
}

} // namespace

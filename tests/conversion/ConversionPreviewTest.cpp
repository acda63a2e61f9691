// The preview of a conversion against what the conversion then does, and the
// guard against tables the conversion does not re-point, on a real database.
#include "ConversionFixture.h"

#include "conversion/ConversionPreview.h"

#include <ostream>

// Readable rows in failure messages (found beside the types).
void PrintTo(const TPreviewRename &r, std::ostream *os)
{
    *os << r.Table.toStdString() << ' ' << r.From.toStdString() << " -> " << r.To.toStdString()
        << (r.StillClashes ? " (clashes)" : "");
}

// A row count marked "orphaned" covers every case that does not block the delete, including rows a
// cascading foreign key would remove with the source, as WARTUNG shows below.
void PrintTo(const TLeftBehindRows &r, std::ostream *os)
{
    *os << r.Table.toStdString() << '.' << r.Column.toStdString() << ": " << r.Rows
        << (r.BlocksDelete ? " blocking" : " orphaned");
}

namespace {

// The source's rows in the tables the conversion leaves behind.
QList<TLeftBehindRows> withRows(const QList<TLeftBehindRows> &all)
{
    // The preview may also report references with no rows of the source. Dropping those lets a
    // scenario list only the tables it fills itself. The order is kept, because the lists are
    // compared element by element.
    QList<TLeftBehindRows> result;
    for (const TLeftBehindRows &r : all)
        if (r.Rows != 0)
            result << r;
    return result;
}

// S07 into T01: what the fixture moves (see afterConvertingS07 of the
// conversion tests).
TConversionCounts countsOfS07()
{
    // The fixture gives S07 two rows in each dependent table. BillingRows is 4 because it sums two
    // rows each of Objektabrechnung and Leistungsabrechnung. Two designations are renamed, since
    // T01 already has A and F1 while B and F2 are free there.
    TConversionCounts n;
    n.Chimneys = n.Appliances = n.Emissions = n.PlannedServices = n.Defects = n.Notes = 2;
    n.Findings = n.Documents = n.Appointments = n.AttachedFiles = 2;
    n.BillingRows = 4;
    n.RenamedDesignations = 2;
    return n;
}

// S07 into T01 with extra schema and rows. A conversion that fails is then
// mended (other door or running number, or rows removed by another
// workstation) and run again.
struct Scenario
{
    // Becomes the last part of the test's name, so it must be unique and consist of letters,
    // digits and underscores only, as GoogleTest requires.
    const char *name;
    QStringList ddl;
    QStringList rows;
    QString door;
    int lfdNr;
    // Compared as an ordered list: chimneys come before appliances.
    QList<TPreviewRename> renames;
    bool doorTaken;
    QList<TLeftBehindRows> leftBehind;
    const char *message; // the failed conversion's message; empty when it succeeds
    // The mend fields hold complete values for the second run, not changes to the first. They are
    // read only when message is not empty, so a succeeding scenario can leave them blank or 0.
    QString mendDoor;
    int mendLfdNr;
    QStringList mendRows;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

// The new designation is the running number, a hyphen and the old designation, so these two
// constants fit only scenarios with lfdNr 3. They have to stay above the scenarios array, which
// copies them: objects of one source file are initialised in the order of their definition.
const TPreviewRename chimneyA{"RAUCHFANG", "A", "3-A", false};
const TPreviewRename applianceF1{"FEUERSTAETTE", "F1", "3-F1", false};

// Two ways a rename can still clash: with T01 holding both A and 3-A, number 3 fails but 4 gives
// the free 4-A; GASTHERME1 has 10 characters and would grow to 12 as 3-GASTHERME1, so there the
// row in T01 is deleted and no rename is needed. The door limit is tested at its edge, 11
// characters failing and 10 passing.
const Scenario scenarios[] = {
    {"Renames", {}, {}, "5", 3, {chimneyA, applianceF1}, false, {}, "", {}, 0, {}},
    {"StillClashingDesignation",
     {},
     {"INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (5, 'T01', '3-A')"},
     "5",
     3,
     {{"RAUCHFANG", "A", "3-A", true}, applianceF1},
     false,
     {},
     "Rauchfang konnte nicht angelegt werden!",
     "5",
     4,
     {}},
    {"RenamedDesignationTooLong",
     {},
     {"INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (5, 'S07', 'GASTHERME1')",
      "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (6, 'T01', 'GASTHERME1')"},
     "5",
     3,
     {chimneyA, applianceF1, {"FEUERSTAETTE", "GASTHERME1", "3-GASTHERME1", true}},
     false,
     {},
     "Feuerstätte konnte nicht angelegt werden",
     "5",
     3,
     {"DELETE FROM Feuerstaette WHERE ID = 6"}},
    {"TakenDoor",
     {},
     {},
     "1",
     3,
     {chimneyA, applianceF1},
     true,
     {},
     "Partei konnte nicht angelegt werden\nDas Zielobjekt hat die Türnummer 1 schon.",
     "5",
     3,
     {}},
    {"DoorTooLong",
     {},
     {},
     "12345678901",
     3,
     {chimneyA, applianceF1},
     false,
     {},
     "Partei konnte nicht angelegt werden\nDie Türnummer ist zu lang.",
     "1234567890",
     3,
     {}},
    {"PartiesOfTheSource",
     {},
     {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (2, 'S07', '9', 1)"},
     "5",
     3,
     {chimneyA, applianceF1},
     false,
     {{"PARTEI", "OBJEKT", 1, true}},
     "Ursprüngliches Objekt konnte nicht gelöscht werden!",
     "5",
     3,
     {"DELETE FROM PARTEI WHERE ID = 2"}},
    {"UnknownTableWithoutKey",
     {"CREATE TABLE ZAEHLER (ID INTEGER NOT NULL PRIMARY KEY, OBJEKT VARCHAR(10), STAND INTEGER)",
      "CREATE INDEX IDX_ZAEHLER_OBJEKT ON ZAEHLER (OBJEKT)"},
     {"INSERT INTO ZAEHLER (ID, OBJEKT) VALUES (1, 'S07')",
      "INSERT INTO ZAEHLER (ID, OBJEKT) VALUES (2, 'S07')",
      "INSERT INTO ZAEHLER (ID, OBJEKT) VALUES (3, 'T01')"},
     "5",
     3,
     {chimneyA, applianceF1},
     false,
     {{"ZAEHLER", "OBJEKT", 2, false}},
     "Umwandlung abgelehnt: Die Tabelle ZAEHLER hat 2 Zeilen zum Quellobjekt S07, die die Umwandlung nicht "
     "umhängt.\nSie blieben ohne ihr Objekt zurück.",
     "5",
     3,
     {"DELETE FROM ZAEHLER WHERE OBJEKT = 'S07'"}},
    {"UnknownTableDeletedWithTheSource",
     {"CREATE TABLE WARTUNG (ID INTEGER NOT NULL PRIMARY KEY, OBJNR VARCHAR(10) "
      "REFERENCES Objekt (NUMMER) ON DELETE CASCADE)"},
     {"INSERT INTO WARTUNG (ID, OBJNR) VALUES (1, 'S07')"},
     "5",
     3,
     {chimneyA, applianceF1},
     false,
     {{"WARTUNG", "OBJNR", 1, false}},
     "Umwandlung abgelehnt: Die Tabelle WARTUNG hat 1 Zeile zum Quellobjekt S07, die die Umwandlung nicht "
     "umhängt.\nSie würden mit dem Quellobjekt gelöscht.",
     "5",
     3,
     {"DELETE FROM WARTUNG"}},
    {"UnknownTableKeyedByID",
     {"CREATE TABLE ANLAGE (ID INTEGER NOT NULL PRIMARY KEY, OBJEKTID INTEGER REFERENCES Objekt (ID))"},
     {"INSERT INTO ANLAGE (ID, OBJEKTID) VALUES (1, 1)", "INSERT INTO ANLAGE (ID, OBJEKTID) VALUES (2, 2)"},
     "5",
     3,
     {chimneyA, applianceF1},
     false,
     {{"ANLAGE", "OBJEKTID", 1, true}},
     "Ursprüngliches Objekt konnte nicht gelöscht werden!",
     "5",
     3,
     {"DELETE FROM ANLAGE WHERE OBJEKTID = 1"}},
};

class PreviewScenario : public ConversionTest, public ::testing::WithParamInterface<Scenario>
{
protected:
    // Called by SetUp before the module connects, so the module finds the extra tables and rows
    // already in the database.
    void extraSetUp(TestConnection &sql) override
    {
        // Tables exist only after their own commit.
        if (!GetParam().ddl.isEmpty())
            sql.execute(GetParam().ddl);
        if (!GetParam().rows.isEmpty())
            sql.execute(GetParam().rows);
    }
};

TEST_P(PreviewScenario, PredictsWhatTheConversionThenDoes)
{
    const Scenario &s = GetParam();
    // Read through the module's own transaction, so the later comparisons would also notice
    // changes that were written but not committed.
    const Snapshot before = snapshot();

    const TConversionImpact impact = module->Preview->Read("S07", "T01", s.door, s.lfdNr);

    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(module->HasPendingUpdates());
    EXPECT_TRUE(impact.SourceFound && impact.TargetFound && !impact.SameObject);
    EXPECT_EQ(impact.Renames, s.renames);
    EXPECT_EQ(impact.DoorTaken, s.doorTaken);
    EXPECT_EQ(withRows(impact.LeftBehind), s.leftBehind);
    // The expected texts contain umlauts, hence the explicit UTF-8 decoding. An empty text stands
    // for success and also decides what WouldFail must answer.
    const QString message = QString::fromUtf8(s.message);
    EXPECT_EQ(impact.WouldFail(), !message.isEmpty());

    const bool converted = convert("S07", "T01", s.door, s.lfdNr);
    if (message.isEmpty()) {
        ASSERT_TRUE(converted) << why();
        EXPECT_EQ(impact.Counts, module->LastConversionCounts());
        EXPECT_EQ(impact.Counts, countsOfS07());
        return;
    }
    EXPECT_FALSE(converted);
    EXPECT_EQ(outcome.Message, message);
    // A failed conversion must leave no partial work, even when it fails as late as deleting the
    // source object, after the rows were moved.
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(module->HasPendingUpdates());

    // Mended, the conversion moves what the preview then shows.
    if (!s.mendRows.isEmpty())
        database->sql().execute(s.mendRows);
    // The rows were deleted over another connection after the first Read, so this passes only if
    // the preview queries the database again.
    const TConversionImpact mended = module->Preview->Read("S07", "T01", s.mendDoor, s.mendLfdNr);
    EXPECT_FALSE(mended.WouldFail());
    messages.clear();
    ASSERT_TRUE(convert("S07", "T01", s.mendDoor, s.mendLfdNr)) << why();
    EXPECT_EQ(mended.Counts, module->LastConversionCounts());
}

// With the empty prefix a test is called, for example,
// PreviewScenario.PredictsWhatTheConversionThenDoes/TakenDoor.
INSTANTIATE_TEST_SUITE_P(, PreviewScenario, ::testing::ValuesIn(scenarios),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConversionTest, PreviewSeesThePendingConversionsOfTheTransaction)
{
    ASSERT_TRUE(convert("S07", "T01"));
    // T01 now has chimneys A, 3-A and B; X11's A clashes again.
    const TConversionImpact impact = module->Preview->Read("X11", "T01", "7", 11);
    // T01 also has an F1, so both of X11's designations clash and get the prefix 11.
    EXPECT_EQ(impact.Renames, (QList<TPreviewRename>{{"RAUCHFANG", "A", "11-A", false},
                                                     {"FEUERSTAETTE", "F1", "11-F1", false}}));
    EXPECT_FALSE(impact.WouldFail());
    // The first conversion removed S07 within this transaction, so the preview must no longer find
    // it.
    EXPECT_FALSE(module->Preview->Read("S07", "T01", "7", 11).SourceFound);
    // Taken by the party the first conversion made.
    EXPECT_TRUE(module->Preview->Read("X11", "T01", "5", 11).DoorTaken);

    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    // The impact was read before the second conversion, so this compares a forecast with its
    // result.
    EXPECT_EQ(impact.Counts, module->LastConversionCounts());
}

TEST_F(ConversionTest, PreviewFollowsTheConversionsChecks)
{
    struct Case
    {
        QString source, target;
        bool sourceFound, targetFound, sameObject;
    };
    // The flags show where the checks stop. Identical texts end before any lookup, and a missing
    // source leaves targetFound false although T01 exists. "S07 " differs from "S07" as text, but
    // SQL comparison ignores the trailing blank, so both are found and turn out to be the same
    // object.
    const Case cases[] = {
        {"S07", "S07", false, false, true}, {"NIX", "T01", false, false, false},
        {"S07", "NIX", true, false, false}, {"S07 ", "S07", true, true, true},
        {"S07 ", "T01", true, true, false},
    };
    for (const Case &c : cases) {
        const TConversionImpact impact = module->Preview->Read(c.source, c.target, "5", 3);
        SCOPED_TRACE(c.source.toStdString() + " -> " + c.target.toStdString());
        EXPECT_EQ(impact.SourceFound, c.sourceFound);
        EXPECT_EQ(impact.TargetFound, c.targetFound);
        EXPECT_EQ(impact.SameObject, c.sameObject);
        // Sources with the trailing blank are exempt here, since both lookups succeed for them.
        EXPECT_TRUE(impact.WouldFail() || c.source == "S07 ");
    }
}

// The demo schema: of every table that refers to an object only the parties
// stay behind, held by their foreign key.
TEST_F(ConversionTest, GuardFindsThePartiesInTheDemoSchema)
{
    // The answer depends on the schema, not on rows. A new table in the demo schema that refers to
    // an object makes this fail until the conversion handles it or the list here names it.
    EXPECT_EQ(module->Preview->UnconvertedReferences(),
              (QList<TUnconvertedReference>{{"PARTEI", "OBJEKT", "NUMMER", "RESTRICT"}}));
}

} // namespace

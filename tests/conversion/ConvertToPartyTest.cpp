// Converting an object into a party of another object, on a real database.
#include "ConversionFixture.h"

#include "errors/DatabaseErrorTexts.h"

#include <optional>
#include <utility>

namespace {

// Rows 1 and 2 of each of these tables belong to S07 in the fixture and get a new OBJEKT in a
// conversion. The list serves the expected snapshot and also the triggers further down, which
// compare table names as text, so the upper-case spelling must match the snapshot's keys and what
// refuse() is given.
const QStringList movedTables{"EMISSION",         "PLANLEISTUNG",        "MANGEL", "NOTIZ",    "OLE",
                              "OBJEKTABRECHNUNG", "LEISTUNGSABRECHNUNG", "TERMIN", "DOKUMENT", "BEFUND",
                              "RAUCHFANG",        "FEUERSTAETTE"};

// The fixture after S07 became party 1001 of T01 with door 5, floor 2 and
// running number 3.
Snapshot afterConvertingS07(Snapshot rows)
{
    // A snapshot is keyed by table and then by ID, both as text; S07 is the row of OBJEKT with ID
    // 1.
    rows["OBJEKT"].remove("1");
    // 1001 is the first ID drawn after the generator stood at 1000, so this expectation fits only
    // the first party created since then. Door, floor and running number are what convert() passes
    // when a test leaves them out.
    rows["PARTEI"]["1001"] = Row{{"ID", "1001"},  {"OBJEKT", "T01"}, {"WGSNR", "5"},    {"PERSON", "1"},
                                 {"KUNDE", "K1"}, {"STIEGE", Null},  {"GESCHOSS", "2"}, {"LFDNR", "3"}};
    // Rows of other objects stay as they were in the argument, so comparing whole snapshots also
    // catches a conversion that moves too much.
    for (const QString &table : movedTables)
        for (const char *id : {"1", "2"})
            rows[table][id]["OBJEKT"] = "T01";
    // Four tables need more than the new object. Appliances and planned services get the ID of the
    // new party, and planned services its customer as well.
    for (const char *id : {"1", "2"}) {
        rows["FEUERSTAETTE"][id]["PARTEIID"] = "1001";
        rows["PLANLEISTUNG"][id]["PARTEIID"] = "1001";
        rows["PLANLEISTUNG"][id]["KUNDE"] = "K1";
        for (const char *table : {"MANGEL", "NOTIZ"}) {
            // Defects and notes get no PARTEIID; for them DATENSATZ and TABELLE change as a pair,
            // and a row with only one of the two rewritten fails the comparison.
            rows[table][id]["DATENSATZ"] = "2";
            rows[table][id]["TABELLE"] = "100001";
        }
    }
    // A and F1 clash with T01's; B and F2 do not.
    rows["RAUCHFANG"]["1"]["BEZEICHNUNG"] = "3-A";
    // The prefix is the running number and not the door: with door 5 and running number 3, F1
    // becomes 3-F1.
    rows["FEUERSTAETTE"]["1"]["BEZEICHNUNG"] = "3-F1";
    return rows;
}

TEST_F(ConversionTest, FullConversionMakesThePartyMovesEveryRowAndDeletesTheSource)
{
    const Snapshot before = snapshot();

    ASSERT_TRUE(convert("S07", "T01")) << why();

    EXPECT_EQ(outcome.FailedStep, TConversionStep::None);
    EXPECT_TRUE(outcome.Message.isEmpty());
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    // snapshot() sees the module's uncommitted work, so the rows are compared before anything is
    // saved.
    EXPECT_EQ(snapshot(), afterConvertingS07(before));
    TConversionCounts counts;
    // Ten of the twelve moved tables have a count of their own, and S07 had two rows in each.
    counts.Chimneys = counts.Appliances = counts.Emissions = counts.PlannedServices = counts.Defects = 2;
    counts.Notes = counts.Findings = counts.Documents = counts.Appointments = counts.AttachedFiles = 2;
    // OBJEKTABRECHNUNG and LEISTUNGSABRECHNUNG share one count, two rows each. With the twenty
    // above this makes the 24 rows of the twelve tables.
    counts.BillingRows = 4;
    // One chimney (A to 3-A) and one appliance (F1 to 3-F1) are summed in a single number.
    counts.RenamedDesignations = 2;
    EXPECT_EQ(module->LastConversionCounts(), counts);
    // The party dataset shows the new row.
    EXPECT_EQ(module->TAWohnung->FieldByName("ID")->AsInteger(), 1001);
    EXPECT_TRUE(module->HasPendingUpdates());
    EXPECT_EQ(pendingMessages, QList<int>{1});
}

// The conversion writes in the module's transaction and leaves saving or discarding to its caller.
// The test takes both ways in turn, with the same module.
TEST_F(ConversionTest, WorkIsPendingUntilCommittedAndARollbackRemovesIt)
{
    const Snapshot before = snapshot();
    ASSERT_TRUE(convert("S07", "T01"));
    // Another connection does not see the conversion yet.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "1");

    module->Transaction->Rollback();
    EXPECT_EQ(snapshot(), before);

    // The rollback did not give the drawn ID back, since generators stand outside transactions.
    // This party therefore has another ID than the first, and the checks below look at S07 and its
    // emission instead of the full expected snapshot.
    ASSERT_TRUE(convert("S07", "T01"));
    module->Transaction->CommitRetaining();
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "0");
    EXPECT_EQ(database->sql().value("SELECT Objekt FROM Emission WHERE ID = 1"), "T01");
    // CommitRetaining saves the work but keeps the transaction running, so the module can go on
    // without starting a new one.
    EXPECT_TRUE(module->Transaction->Active());
}

// X11 is converted with door 7 and running number 11 while the work on S07 is still unsaved; the
// second conversion must not announce pending work again.
TEST_F(ConversionTest, TwoConversionsWithoutASaveAnnounceThePendingWorkOnce)
{
    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(convert("X11", "T01", "7", 11)) << why();
    EXPECT_EQ(pendingMessages, QList<int>{1});
    // Chimney 4 is X11's own A. T01 has an A too, so it becomes 11-A, which the module's
    // transaction shows while the other connection still reads the committed A.
    EXPECT_EQ(database->sql().value("SELECT Bezeichnung FROM Rauchfang WHERE ID = 4"), "A");
    EXPECT_EQ(snapshot()["RAUCHFANG"]["4"]["BEZEICHNUNG"], "11-A");
}

using Category = EQXDatabaseError::Category;

// One way to make a conversion fail, with the step, message and error category it must answer
// with. The failure comes from the statements in `provoke`, from the door number alone, or from
// both together.
struct Refusal
{
    const char *name;
    QStringList provoke; // run on another connection after the first conversion
    // Passed to convert() as the door. "5" is free in T01, so cases with it get past the party
    // step and fail later.
    const char *door;
    const char *message;
    TConversionStep step;
    // The database error's; none where no database error failed the step.
    std::optional<Category> category;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure;
// without it the struct would be shown as raw bytes.
void PrintTo(const Refusal &refusal, std::ostream *os) { *os << refusal.name; }

// The name is compared as text inside the triggers, so it must be spelled in upper case as in
// movedTables, or be one of the special names the triggers know. The row is written while the
// module's transaction is already open, and the triggers count on that transaction seeing it.
QString refuse(const char *table)
{
    return QStringLiteral("INSERT INTO TEST_REFUSE (TAB) VALUES ('%1')").arg(QLatin1String(table));
}

// Every touched table gets a trigger that refuses updates (deletes for
// Objekt) while TEST_REFUSE names the table; chimneys and appliances are also
// refused once per transaction while it names "<table>_ONCE" (a refusal that
// is not a designation clash and would pass on a retry). While it names
// "GONE", the source disappears when its last service billing row has moved.
class RefusingTriggers : public ConversionTest
{
protected:
    void extraSetUp(TestConnection &sql) override
    {
        sql.execute("CREATE EXCEPTION TEST_REFUSED 'refused for the test'");
        sql.execute("CREATE TABLE TEST_REFUSE (TAB VARCHAR(31))");
        // Objekt gets its trigger on DELETE because the conversion removes the source there, while
        // in the other twelve tables it rewrites rows. An empty TEST_REFUSE leaves these triggers
        // without effect.
        for (const QString &table : movedTables + QStringList{"OBJEKT"}) {
            sql.execute(QStringLiteral("CREATE TRIGGER TEST_REFUSE_%1 FOR %1 ACTIVE BEFORE %2 AS BEGIN "
                                       "IF (EXISTS (SELECT 1 FROM TEST_REFUSE WHERE TAB = '%1')) THEN "
                                       "EXCEPTION TEST_REFUSED; END")
                            .arg(table, table == "OBJEKT" ? "DELETE" : "UPDATE"));
        }
        // The context variable is set before the exception is raised and survives the undo of the
        // failed update. A second try in the same transaction would therefore pass, and a
        // conversion that wrongly retried would show up as a success.
        for (const QString &table : {QStringLiteral("RAUCHFANG"), QStringLiteral("FEUERSTAETTE")}) {
            sql.execute(
                QStringLiteral("CREATE TRIGGER TEST_ONCE_%1 FOR %1 ACTIVE BEFORE UPDATE AS BEGIN "
                               "IF (EXISTS (SELECT 1 FROM TEST_REFUSE WHERE TAB = '%1_ONCE') "
                               "AND RDB$GET_CONTEXT('USER_TRANSACTION', 'REFUSED_%1') IS NULL) THEN BEGIN "
                               "RDB$SET_CONTEXT('USER_TRANSACTION', 'REFUSED_%1', 'J'); "
                               "EXCEPTION TEST_REFUSED; END END")
                    .arg(table));
        }
        // The trigger runs AFTER the update, so the row just moved no longer counts as one of the
        // source's. With two billing rows the first move leaves one behind and nothing happens;
        // the second finds none left and deletes the source.
        sql.execute("CREATE TRIGGER TEST_GONE FOR LEISTUNGSABRECHNUNG ACTIVE AFTER UPDATE AS BEGIN "
                    "IF (EXISTS (SELECT 1 FROM TEST_REFUSE WHERE TAB = 'GONE')) THEN "
                    "DELETE FROM Objekt WHERE Nummer = OLD.Objekt "
                    "AND NOT EXISTS (SELECT 1 FROM Leistungsabrechnung WHERE Objekt = OLD.Objekt); END");
    }
};

// A refusal of the database at each step of the conversion.
class ConversionRefused : public RefusingTriggers, public ::testing::WithParamInterface<Refusal>
{};

// The same course for each entry of `refusals`: a good conversion of X11, then the refused one of
// S07 in the same transaction. The refusal has to undo its own rows and keep those of X11, which a
// plain rollback of the transaction could not do.
TEST_P(ConversionRefused, AnswersWithTheStepAndItsMessageAndUndoesOnlyThisConversion)
{
    const Refusal &refusal = GetParam();
    // An earlier conversion in the same transaction.
    ASSERT_TRUE(convert("X11", "T01", "7", 11)) << why();
    // Armed only after X11 has been converted, since the triggers would refuse that conversion as
    // well. The two cases that fail by their door number alone have nothing to run.
    if (!refusal.provoke.isEmpty())
        database->sql().execute(refusal.provoke);
    // Taken after `provoke`, because some cases insert a row with ID 9 that has to be in both
    // snapshots, and after X11, whose conversion must survive.
    const Snapshot before = snapshot();
    messages.clear();

    EXPECT_FALSE(convert("S07", "T01", refusal.door));

    EXPECT_EQ(outcome.FailedStep, refusal.step);
    EXPECT_EQ(outcome.Message, QString::fromUtf8(refusal.message));
    // An error category is compared even where none is expected: std::nullopt equals only an
    // outcome without a category.
    EXPECT_EQ(outcome.Category, refusal.category) << outcome.Cause.toStdString();
    EXPECT_FALSE(outcome.TransactionLost);
    // The conversion says nothing itself; whoever called it does.
    EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(module->Transaction->Active());
    // The counts are reset to zero, so neither the rows moved before the refusal nor those of
    // X11's conversion are left in them.
    EXPECT_EQ(module->LastConversionCounts(), TConversionCounts{});
    // The party list shows no party that is gone again.
    for (module->TAWohnung->First(); !module->TAWohnung->Eof(); module->TAWohnung->Next())
        EXPECT_TRUE(before["PARTEI"].contains(module->TAWohnung->FieldByName("ID")->AsString()));
    // The earlier conversion is still there to be saved.
    module->Transaction->CommitRetaining();
    // Saving now stores the first conversion only: X11 is gone as an object, while S07 is still
    // there.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'X11'"), "0");
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "1");
}

// The cases with a trigger refuse one table each, so each step is reached with the steps before it
// already done. For a renamed designation that still clashes, T01 gets a row 9 called 3-A: S07's
// chimney A meets T01's A, is tried again as 3-A and meets row 9. That second clash ends the step
// with category Unique.
const Refusal refusals[] = {
    // The message names the reason the preview knows.
    {"DoorNumberTaken",
     {},
     "1",
     "Partei konnte nicht angelegt werden\nDas Zielobjekt hat die Türnummer 1 schon.",
     TConversionStep::Party,
     Category::Unique},
    // One character more than the column holds.
    {"DoorTooLong",
     {},
     "12345678901",
     "Partei konnte nicht angelegt werden\nDie Türnummer ist zu lang.",
     TConversionStep::Party,
     Category::Other},
    {"ChimneyRefused",
     {refuse("RAUCHFANG")},
     "5",
     "Rauchfang konnte nicht angelegt werden!",
     TConversionStep::Chimneys,
     Category::Other},
    {"PrefixedChimneyStillClashes",
     {"INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (9, 'T01', '3-A')"},
     "5",
     "Rauchfang konnte nicht angelegt werden!",
     TConversionStep::Chimneys,
     Category::Unique},
    // Only a designation clash renames; any other refusal ends the step.
    {"ChimneyRefusedOnce",
     {refuse("RAUCHFANG_ONCE")},
     "5",
     "Rauchfang konnte nicht angelegt werden!",
     TConversionStep::Chimneys,
     Category::Other},
    {"ApplianceRefused",
     {refuse("FEUERSTAETTE")},
     "5",
     "Feuerstätte konnte nicht angelegt werden",
     TConversionStep::Appliances,
     Category::Other},
    {"PrefixedApplianceStillClashes",
     {"INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (9, 'T01', '3-F1')"},
     "5",
     "Feuerstätte konnte nicht angelegt werden",
     TConversionStep::Appliances,
     Category::Unique},
    {"ApplianceRefusedOnce",
     {refuse("FEUERSTAETTE_ONCE")},
     "5",
     "Feuerstätte konnte nicht angelegt werden",
     TConversionStep::Appliances,
     Category::Other},
    {"EmissionRefused",
     {refuse("EMISSION")},
     "5",
     "Emissionsmessung konnte nicht umgeleitet werden",
     TConversionStep::Emissions,
     Category::Other},
    {"PlannedServiceRefused",
     {refuse("PLANLEISTUNG")},
     "5",
     "Leistung konnte nicht umgeleitet werden",
     TConversionStep::PlannedServices,
     Category::Other},
    {"DefectRefused",
     {refuse("MANGEL")},
     "5",
     "Mangel konnte nicht umgeleitet werden",
     TConversionStep::Defects,
     Category::Other},
    {"NoteRefused",
     {refuse("NOTIZ")},
     "5",
     "Notiz konnte nicht umgeleitet werden",
     TConversionStep::Notes,
     Category::Other},
    {"FindingRefused",
     {refuse("BEFUND")},
     "5",
     "Befund konnte nicht umgeleitet werden",
     TConversionStep::Findings,
     Category::Other},
    {"DocumentRefused",
     {refuse("DOKUMENT")},
     "5",
     "Korrespondenz konnte nicht umgeleitet werden",
     TConversionStep::Documents,
     Category::Other},
    {"AppointmentRefused",
     {refuse("TERMIN")},
     "5",
     "Termin konnte nicht umgeleitet werden",
     TConversionStep::Appointments,
     Category::Other},
    {"AttachedFileRefused",
     {refuse("OLE")},
     "5",
     "Skizzen konnte nicht umgeleitet werden",
     TConversionStep::AttachedFiles,
     Category::Other},
    {"ObjectBillingRefused",
     {refuse("OBJEKTABRECHNUNG")},
     "5",
     "Rechnung konnte nicht umgeleitet werden",
     TConversionStep::Billing,
     Category::Other},
    {"ServiceBillingRefused",
     {refuse("LEISTUNGSABRECHNUNG")},
     "5",
     "Rechnung konnte nicht umgeleitet werden",
     TConversionStep::Billing,
     Category::Other},
    {"SourceDeleteRefused",
     {refuse("OBJEKT")},
     "5",
     "Ursprüngliches Objekt konnte nicht gelöscht werden!",
     TConversionStep::DeleteSource,
     Category::Other},
    // Gone (as if another workstation had converted it) although it was
    // found: the delete removes no row, and no database error says so.
    {"SourceGoneBeforeItsDelete",
     {refuse("GONE")},
     "5",
     "Ursprüngliches Objekt konnte nicht gelöscht werden!",
     TConversionStep::DeleteSource,
     std::nullopt},
    // The source's own parties are not moved, so the source cannot go.
    {"SourceHasParties",
     {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON) VALUES (9, 'S07', '1', 1)"},
     "5",
     "Ursprüngliches Objekt konnte nicht gelöscht werden!",
     TConversionStep::DeleteSource,
     Category::ForeignKey},
};

// The name becomes the last part of the test's name, so each `name` in the table must be unique
// and consist of ASCII letters and digits; GoogleTest refuses others.
INSTANTIATE_TEST_SUITE_P(EveryStep, ConversionRefused, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal> &info) {
                             return std::string(info.param.name);
                         });

// A journeyman whose role may not change findings.
class ConversionWithoutRight : public ConversionTest
{
protected:
    // Only the change of findings is taken away, so the steps on other tables can still succeed
    // for this user.
    void extraSetUp(TestConnection &sql) override
    {
        sql.execute("REVOKE UPDATE ON Befund FROM ROLE ROLLE_GESELLE");
    }
    // The login names the role, since the right that is missing here hangs on the role and not on
    // the user.
    QStringList loginParams() const override { return {"user_name=GESELLE", "sql_role_name=ROLLE_GESELLE"}; }
};

// A missing right is treated like other refusals: the step is reported with category Rights, rows
// moved before it go back and the transaction stays open.
TEST_F(ConversionWithoutRight, RefusedFindingsUndoTheConversion)
{
    const Snapshot before = snapshot();
    EXPECT_FALSE(convert("S07", "T01"));
    EXPECT_EQ(outcome.FailedStep, TConversionStep::Findings);
    EXPECT_EQ(outcome.Message, "Befund konnte nicht umgeleitet werden");
    EXPECT_EQ(outcome.Category, Category::Rights);
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(module->Transaction->Active());
}

TEST_F(ConversionTest, ChecksBeforeTheSavepointChangeNothing)
{
    // Only ID and number are filled in, so the object exists but has no occupant.
    database->sql().execute("INSERT INTO Objekt (ID, NUMMER) VALUES (4, 'NOBODY')");
    // SQL ignores trailing blanks when it compares texts, so "S07 " and "S07" name one object and
    // count as the same here too. Case does matter: "s07" is not S07, passes the first check and
    // is then not found in the database.
    const struct
    {
        const char *source;
        const char *target;
        TConversionStep step;
        const char *message;
    } cases[] = {
        {"S07", "S07", TConversionStep::SameObject, "Zielobjekt muss sich von Quellobjekt unterscheiden!"},
        // The database finds both by the same object.
        {"S07 ", "S07", TConversionStep::SameObject, "Zielobjekt muss sich von Quellobjekt unterscheiden!"},
        {"S07", "S07 ", TConversionStep::SameObject, "Zielobjekt muss sich von Quellobjekt unterscheiden!"},
        // Numbers that differ only in case pass the first check.
        {"s07", "S07", TConversionStep::SourceNotFound, "Quellobjekt nicht gefunden!"},
        {"NONE", "T01", TConversionStep::SourceNotFound, "Quellobjekt nicht gefunden!"},
        // No occupant: not found either.
        {"NOBODY", "T01", TConversionStep::SourceNotFound, "Quellobjekt nicht gefunden!"},
        {"S07", "NONE", TConversionStep::TargetNotFound, "Zielobjekt nicht gefunden!"},
    };
    const Snapshot before = snapshot();
    for (const auto &c : cases) {
        EXPECT_FALSE(convert(c.source, c.target)) << c.source << " " << c.target;
        EXPECT_EQ(outcome.FailedStep, c.step) << c.source << " " << c.target;
        EXPECT_EQ(outcome.Message, QString::fromUtf8(c.message)) << c.source << " " << c.target;
        // These answers come from the conversion's own checks and not from a database error, hence
        // no category.
        EXPECT_EQ(outcome.Category, std::nullopt) << c.source << " " << c.target;
    }
    EXPECT_TRUE(messages.texts().isEmpty());
    EXPECT_EQ(snapshot(), before);
    // Nothing was written, so no pending work may be announced either.
    EXPECT_TRUE(pendingMessages.isEmpty());
}

// Blanks typed after a number find the object all the same, but must not end up in the moved rows:
// a target given as "T01  " is stored as T01, or the snapshots would differ.
TEST_F(ConversionTest, NumbersAreStoredAsTheDatabaseSpellsThem)
{
    const Snapshot before = snapshot();
    const struct
    {
        const char *source;
        const char *target;
    } cases[] = {{"S07 ", "T01"}, {"S07", "T01 "}, {"S07 ", "T01  "}};
    for (const auto &c : cases) {
        // afterConvertingS07() expects party 1001. A rollback does not turn the generator back, so
        // without this the second case would create party 1002.
        database->sql().execute("SET GENERATOR G$ID TO 1000");
        EXPECT_TRUE(convert(c.source, c.target)) << why();
        EXPECT_EQ(snapshot(), afterConvertingS07(before)) << '"' << c.source << "\" \"" << c.target << '"';
        // Brings S07 back for the next case; `before` is read once and serves all three.
        module->Transaction->Rollback();
    }
}

// Without the database's rule of one door number per object.
class ConversionWithoutDoorRule : public ConversionTest
{
protected:
    // With this index gone the database accepts a door number twice in one object, so the
    // conversion gets past the party step with a door that is taken.
    void extraSetUp(TestConnection &sql) override { sql.execute("DROP INDEX TRCONSTR_21"); }
};

// T01 then has two parties with door 1. Appliances and planned services must still get ID 1001,
// which works only if the conversion refers to the new party by its ID and does not look it up by
// object and door.
TEST_F(ConversionWithoutDoorRule, AppliancesAndServicesGoToTheNewPartyEvenWhenItsDoorIsTaken)
{
    const Snapshot before = snapshot();
    ASSERT_TRUE(convert("S07", "T01", "1"));
    Snapshot expected = afterConvertingS07(before);
    expected["PARTEI"]["1001"]["WGSNR"] = "1";
    EXPECT_EQ(snapshot(), expected);
}

// The savepoint is gone when the conversion needs it.
TEST_F(RefusingTriggers, FailingUndoOfAConversionDiscardsTheWholeTransaction)
{
    // Work from before the failing conversion, there to show that it is lost too when the undo
    // fails.
    ASSERT_TRUE(convert("X11", "T01", "7", 11)) << why();
    database->sql().execute(refuse("EMISSION"));
    // Posting the party happens after the savepoint SPP is set and before the emissions are
    // refused. Releasing SPP at that point leaves the conversion nothing to roll back to. The hook
    // is set after X11's conversion so that one keeps its savepoint.
    module->TAWohnung->AfterPost = [this](TQXDataSet *) {
        TQXQuery release;
        release.SetDatabase(connection->DB);
        release.SetTransaction(module->Transaction);
        release.SetSQL("RELEASE SAVEPOINT SPP");
        release.ExecQuery();
    };
    messages.clear();

    EXPECT_FALSE(convert("S07", "T01"));

    EXPECT_EQ(outcome.FailedStep, TConversionStep::Emissions);
    EXPECT_TRUE(outcome.TransactionLost);
    // The failed step comes first and the failed undo second; both are kept because the user has
    // to learn that more than this conversion is lost.
    EXPECT_EQ(outcome.Messages(), QStringList({"Emissionsmessung konnte nicht umgeleitet werden",
                                               TConversionOutcome::UndoFailedMessage}));
    // A window shows both, as errors.
    EXPECT_TRUE(messages.texts().isEmpty());
    showOutcomeMessages(outcome);
    EXPECT_EQ(messages.texts(), outcome.Messages());
    for (const Message &shown : messages.messages())
        EXPECT_EQ(shown.kind, MsgKind::Error);
    // With no savepoint left, half a conversion could be removed only by ending the whole
    // transaction, and with it goes the pending work.
    EXPECT_FALSE(module->Transaction->Active());
    EXPECT_FALSE(module->HasPendingUpdates());
    // Closing the module later commits nothing of either conversion.
    module->close();
    // Both objects are still there, and the one party and the one emission of T01 are the
    // fixture's own.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer IN ('S07', 'X11')"), "2");
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM PARTEI"), "1");
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Emission WHERE Objekt = 'T01'"), "1");
}

// The first conversion is not yet saved when the second workstation asks for the same source. It
// gets the lock's message at once instead of waiting for the first to end.
TEST_F(ConversionTest, ASecondWorkstationIsRefusedAtOnceWhileTheSourceIsBeingConverted)
{
    TDMObjektAlsTolvane &other = otherWorkstation();
    ASSERT_TRUE(convert("S07", "T01"));
    messages.clear();

    const TConversionOutcome locked = other.ConvertToParty("S07", "X11", {}, {}, "5", 3);
    EXPECT_FALSE(locked.Done);
    EXPECT_EQ(locked.FailedStep, TConversionStep::SourceLocked);
    EXPECT_EQ(locked.Message, DatabaseErrorTexts::RecordLocked);
    EXPECT_EQ(locked.Category, Category::Lock);

    // After the commit the lock is gone, but so is S07, so the second try fails as well and writes
    // nothing for X11.
    module->Transaction->Commit();
    EXPECT_FALSE(other.ConvertToParty("S07", "X11", {}, {}, "5", 3).Done);
    other.Transaction->Commit();
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "0");
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM PARTEI WHERE Objekt = 'X11'"), "0");
    // T01's own chimney and the two of S07: the rows were moved exactly once.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Rauchfang WHERE Objekt = 'T01'"), "3");
}

// The first workstation's transaction stays open after its refusal, so the lock on the source must
// go with the undone conversion and not wait for the transaction's end.
TEST_F(ConversionTest, AFailedConversionLeavesTheSourceFreeForAnotherWorkstation)
{
    TDMObjektAlsTolvane &other = otherWorkstation();
    EXPECT_FALSE(convert("S07", "T01", "1")); // the door is taken
    messages.clear();
    const TConversionOutcome second = other.ConvertToParty("S07", "T01", {}, {}, "5", 3);
    EXPECT_TRUE(second.Done) << second.Message.toStdString();
}

// The first workstation converts and saves while the second is between
// finding the source and moving its rows: only one of them succeeds.
TEST_F(ConversionTest, OfTwoWorkstationsConvertingTheSameSourceOnlyOneSucceeds)
{
    TDMObjektAlsTolvane &other = otherWorkstation();
    bool first = false;
    bool interleaved = false;
    // Runs inside the second workstation's conversion, right after its party is posted. The flag
    // makes the hook act once; a later post returns at once.
    other.TAWohnung->AfterPost = [&](TQXDataSet *) {
        if (std::exchange(interleaved, true))
            return;
        first = convert("S07", "T01");
        // Saved only on success; after a refusal there is nothing of this conversion to commit.
        if (first)
            module->Transaction->Commit();
    };

    const TConversionOutcome second = other.ConvertToParty("S07", "X11", {}, {}, "5", 3);

    EXPECT_NE(first, second.Done);
    // Whichever lost was refused at the lock.
    EXPECT_EQ(first ? second.Message : outcome.Message, DatabaseErrorTexts::RecordLocked);
    EXPECT_EQ(first ? second.Category : outcome.Category, Category::Lock);
    other.Transaction->Commit();
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "0");
    // T01's own party and the one new party, whichever object it went to.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM PARTEI WHERE Objekt IN ('T01', 'X11')"), "2");
    // One chimney of X11 and two of S07. This holds when the second workstation wins: it has
    // locked the source before it posts the party, so the conversion started in the hook is the
    // one refused.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Rauchfang WHERE Objekt = 'X11'"), "3");
}

// Empty texts become NULL, but a running number of 0 is a value and is stored as "0".
TEST_F(ConversionTest, EmptyTextsOfThePartyAreStoredAsNull)
{
    ASSERT_TRUE(convert("S07", "T01", "5", 0, "", ""));
    const Row party = snapshot()["PARTEI"]["1001"];
    EXPECT_EQ(party["STIEGE"], Null);
    EXPECT_EQ(party["GESCHOSS"], Null);
    EXPECT_EQ(party["LFDNR"], "0");
}

// Append already draws the ID, before anything is posted. Cancel throws the row away but not the
// draw, so 1001 stays unused and the conversion creates party 1002.
TEST_F(ConversionTest, PartyIdIsDrawnWhenTheRowIsCreatedAndLostWithIt)
{
    module->TAWohnung->Open();
    module->TAWohnung->Append();
    EXPECT_EQ(module->TAWohnung->FieldByName("ID")->AsInteger(), 1001);
    module->TAWohnung->Cancel();

    ASSERT_TRUE(convert("S07", "T01"));
    EXPECT_TRUE(snapshot()["PARTEI"].contains("1002"));
}

// The values are a proposal for the caller to pass on or change; the running number 7 read here is
// not the 3 that convert() uses by default.
TEST_F(ConversionTest, ReadSourceAddressProposesTheOccupantsAddressAndRunningNumber)
{
    QString hausNr, stiege, geschoss, tuer;
    int lfdNr = 0;
    module->ReadSourceAddress("S07", hausNr, stiege, geschoss, tuer, lfdNr);
    EXPECT_EQ(QStringList({hausNr, stiege, geschoss, tuer}), QStringList({"12", "", "2", "5"}));
    EXPECT_EQ(lfdNr, 7);
    // The source dataset is left on the object that was read, where the caller can go on using it.
    EXPECT_EQ(module->TAQuelle->FieldByName("NUMMER")->AsString(), "S07");
}

} // namespace

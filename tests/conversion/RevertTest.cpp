// Taking back a saved conversion: from its journal entry and details, as
// pending work of the conversion module, refused with nothing changed where
// anything the conversion made changed since.

#include "ConversionFixture.h"
#include "FileBytes.h"
#include "FirebirdServer.h"

#include "conversion/ConversionDetails.h"
#include "conversion/ConversionJournal.h"
#include "conversion/ConversionRevert.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <functional>
#include <utility>

#include <sys/resource.h>

namespace {

class RevertTest : public ConversionTest
{
protected:
    void extraSetUp(TestConnection &sql) override
    {
        sql.execute(QStringList{
            // A target without any of the source's designations.
            "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (5, 'Z05', 3)",
            // Every kind of column of the object, to come back as it was.
            "UPDATE Objekt SET OBJEKTTYP='Haus', FIRMA=2, MITARBEITER='M', SUCHCODE='Süd ''x''', "
            "PAUSCHALBETRAG=1234.56, PREISKLASSE=3, MODUS=1, ALIQUOT='J', "
            "BEARBEITUNG='2024-02-29 13:45:10.1230', KEHRBUCH='KB 7' WHERE ID=1",
            // A defect and a note of the source object itself.
            "UPDATE Mangel SET DATENSATZ=1, TABELLE=100001 WHERE ID=2",
            "UPDATE Notiz SET DATENSATZ=1, TABELLE=100001 WHERE ID=2",
        });
    }

    QString journalPath() const { return folder.filePath(QStringLiteral("Umwandlungsjournal.csv")); }

    bool save()
    {
        ConversionJournal journal(journalPath());
        const bool written = module->SaveConversions(journal);
        EXPECT_TRUE(written) << journal.error().toStdString();
        return written;
    }

    std::optional<TConversionDetails> load(int partyId, QString &error)
    {
        ConversionJournal journal(journalPath());
        return ConversionRevert::Load(journal, partyId, database->path(), error);
    }

    // Loads, checks and reverts; the message of a refusal in `refusal`.
    bool revert(int partyId, QString &refusal)
    {
        QString error;
        const std::optional<TConversionDetails> details = load(partyId, error);
        if (!details) {
            refusal = error;
            return false;
        }
        const TRevertCheck check = module->Reverter->Check(*details);
        const TConversionOutcome outcome = module->RevertConversion(*details);
        const bool reverted = outcome.Done;
        refusal = outcome.Messages().join(u'|');
        EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join(u'|').toStdString();
        EXPECT_EQ(outcome.FailedStep, reverted ? TConversionStep::None : TConversionStep::Revert);
        EXPECT_EQ(reverted, check.Possible()) << check.Refusal.toStdString();
        // The revert says what its check says.
        if (!reverted && refusal != TDMObjektAlsTolvane::RevertPendingMessage) {
            EXPECT_EQ(refusal, check.Refusal);
        }
        return reverted;
    }

    QTemporaryDir folder;
};

struct Scenario
{
    const char *name;
    const char *source;
    const char *target;
    int lfdNr;
    int renamed;
};

// With renames (S07 and T01 share the designations A and F1), and into a
// target without any; both move rows of every table.
const Scenario scenarios[] = {{"renames", "S07", "T01", 3, 2}, {"every table", "S07", "Z05", 7, 0}};

TEST_F(RevertTest, ConvertSaveRevertSaveGivesExactlyTheStateBefore)
{
    for (const Scenario &s : scenarios) {
        SCOPED_TRACE(s.name);
        const Snapshot before = snapshot();
        ASSERT_TRUE(convert(s.source, s.target, QStringLiteral("5"), s.lfdNr))
            << messages.texts().join(u'|').toStdString();
        const int party = module->LastPartyID();
        ASSERT_TRUE(save());
        for (const QString &table : touchedTables().mid(2, 12))
            EXPECT_EQ(database->sql().value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE OBJEKT='%2'")
                                                .arg(table, QLatin1String(s.source))),
                      "0")
                << table.toStdString();

        QString error;
        const std::optional<TConversionDetails> details = load(party, error);
        ASSERT_TRUE(details) << error.toStdString();
        EXPECT_EQ(details->Rows.size(), 24); // two rows of each of the twelve tables
        const TRevertCheck check = module->Reverter->Check(*details);
        EXPECT_TRUE(check.Possible()) << check.Refusal.toStdString();
        EXPECT_TRUE(check.KeepsID);
        EXPECT_EQ(check.Restored.size(), s.renamed);
        const TConversionOutcome outcome = module->RevertConversion(*details);
        EXPECT_TRUE(outcome.Done) << outcome.Message.toStdString();
        // Pending like a conversion, and saved as a revert of the entry.
        EXPECT_TRUE(module->HasPendingUpdates());
        ASSERT_EQ(module->PendingConversions().size(), 1);
        EXPECT_TRUE(module->PendingConversions()[0].Revert);
        ASSERT_TRUE(save());
        EXPECT_EQ(snapshot(), before);

        ConversionJournal journal(journalPath());
        const std::optional<TJournalEntry> entry = journal.find(party, database->path(), error);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->Reverted);
    }
}

// A source with more rows in one table than the read after the conversion
// asks for by their keys: recorded all the same, and taken back.
TEST_F(RevertTest, ASourceWithManyRowsOfOneTableIsRecordedAndTakenBack)
{
    QStringList rows;
    for (int i = 0; i < ConversionRecorder::KeySlots + 5; ++i)
        rows << QStringLiteral("INSERT INTO Emission (ID, OBJEKT) VALUES (%1, 'X11')").arg(200 + 7 * i);
    database->sql().execute(rows);
    database->closeSql();
    const Snapshot before = snapshot();
    ASSERT_TRUE(convert(QStringLiteral("X11"), QStringLiteral("Z05"))) << why();
    const int party = module->LastPartyID();
    ASSERT_TRUE(save());
    QString refusal;
    EXPECT_TRUE(revert(party, refusal)) << refusal.toStdString();
    ASSERT_TRUE(save());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(RevertTest, ARevertIsUndoneLikeAConversionAndCanBeDoneAgain)
{
    const Snapshot before = snapshot();
    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(save());
    const Snapshot converted = snapshot();
    QString refusal;
    ASSERT_TRUE(revert(1001, refusal)) << refusal.toStdString();
    EXPECT_EQ(snapshot(), before);
    // Twice in the same unsaved work: refused, nothing read or written.
    EXPECT_FALSE(revert(1001, refusal));
    EXPECT_EQ(refusal, TDMObjektAlsTolvane::RevertPendingMessage);
    EXPECT_EQ(snapshot(), before);
    ASSERT_TRUE(module->UndoLastConversion());
    EXPECT_EQ(snapshot(), converted);
    EXPECT_FALSE(module->HasPendingUpdates());
    ASSERT_TRUE(revert(1001, refusal)) << refusal.toStdString();
    ASSERT_TRUE(save());
    EXPECT_EQ(snapshot(), before);
}

TEST_F(RevertTest, TheSourceGetsANewIDWhereItsOldOneIsTaken)
{
    ASSERT_TRUE(convert("S07", "Z05"));
    ASSERT_TRUE(save());
    database->sql().execute(QStringList{"INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (1, 'N01', 3)"});
    QString refusal;
    ASSERT_TRUE(revert(1001, refusal)) << refusal.toStdString();
    ASSERT_TRUE(save());
    const QString id = database->sql().value("SELECT ID FROM Objekt WHERE NUMMER='S07'");
    EXPECT_NE(id, "1");
    // The defect and the note of the object follow it to its new ID.
    EXPECT_EQ(database->sql().value("SELECT DATENSATZ FROM Mangel WHERE ID=2"), id);
    EXPECT_EQ(database->sql().value("SELECT DATENSATZ FROM Notiz WHERE ID=2"), id);
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Rauchfang WHERE OBJEKT='S07'"), "2");
}

// Anything the conversion made that changed since refuses the revert, with a
// message naming the table and the rows; nothing is written.
TEST_F(RevertTest, RefusalsChangeNothing)
{
    struct Case
    {
        QString name;
        QStringList meddle;
        QString message;
        QStringList undo;
    };
    QList<Case> cases;
    for (const TMovedTable &table : movedTables())
        cases.append({table.Table + QStringLiteral(" changed"),
                      {QStringLiteral("UPDATE %1 SET OBJEKT='X11' WHERE ID=2").arg(table.Table)},
                      QStringLiteral("Seit der Umwandlung geändert: %1 1 Zeile.").arg(table.Table),
                      {QStringLiteral("UPDATE %1 SET OBJEKT='T01' WHERE ID=2").arg(table.Table)}});
    cases.append({"renamed again",
                  {"UPDATE Rauchfang SET BEZEICHNUNG='Q' WHERE ID=1"},
                  "Seit der Umwandlung geändert: RAUCHFANG 1 Zeile.",
                  {"UPDATE Rauchfang SET BEZEICHNUNG='3-A' WHERE ID=1"}});
    cases.append(
        {"new rows under the party",
         {"INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG, PARTEIID) VALUES (50, 'T01', 'F9', 1001)",
          "INSERT INTO Planleistung (ID, OBJEKT, PARTEIID) VALUES (50, 'X11', 1001)",
          "INSERT INTO Planleistung (ID, OBJEKT, PARTEIID) VALUES (51, 'X11', 1001)"},
         "Neu unter der Partei 1001: FEUERSTAETTE 1 Zeile, PLANLEISTUNG 2 Zeilen.",
         {"DELETE FROM Feuerstaette WHERE ID=50", "DELETE FROM Planleistung WHERE ID IN (50, 51)"}});
    cases.append({"number reused",
                  {"INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (60, 'S07', 1)"},
                  "Die Objektnummer S07 ist inzwischen an ein anderes Objekt vergeben.",
                  {"DELETE FROM Objekt WHERE ID=60"}});
    cases.append(
        {"party gone",
         {"UPDATE Feuerstaette SET PARTEIID=NULL WHERE PARTEIID=1001",
          "UPDATE Planleistung SET PARTEIID=NULL WHERE PARTEIID=1001", "DELETE FROM PARTEI WHERE ID=1001"},
         "Die Partei 1001 gibt es nicht mehr",
         {"INSERT INTO PARTEI (ID, OBJEKT, WGSNR, PERSON, KUNDE, GESCHOSS, LFDNR) "
          "VALUES (1001, 'T01', '5', 1, 'K1', '2', 3)",
          "UPDATE Feuerstaette SET PARTEIID=1001 WHERE ID IN (1, 2)",
          "UPDATE Planleistung SET PARTEIID=1001 WHERE ID IN (1, 2)"}});
    cases.append({"party moved",
                  {"UPDATE PARTEI SET OBJEKT='X11' WHERE ID=1001"},
                  "Die Partei 1001 gehört nicht mehr zum Objekt T01.",
                  {"UPDATE PARTEI SET OBJEKT='T01' WHERE ID=1001"}});

    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(save());
    const Snapshot converted = snapshot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Each case on the converted state, its change saved by another
        // workstation.
        database->sql().execute(c.meddle);
        const Snapshot meddled = snapshot();
        QString refusal;
        EXPECT_FALSE(revert(1001, refusal));
        EXPECT_TRUE(refusal.startsWith(
            QStringLiteral("Die Umwandlung S07 -> T01 (Partei 1001) kann nicht zurückgenommen werden:\n")))
            << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(c.message)) << refusal.toStdString();
        EXPECT_EQ(snapshot(), meddled);
        EXPECT_FALSE(module->HasPendingUpdates());
        EXPECT_TRUE(module->PendingConversions().isEmpty());
        database->sql().execute(c.undo);
        ASSERT_EQ(snapshot(), converted);
    }

    // Taken back once, the entry says so and is not taken back twice.
    QString refusal;
    ASSERT_TRUE(revert(1001, refusal)) << refusal.toStdString();
    ASSERT_TRUE(save());
    const Snapshot reverted = snapshot();
    EXPECT_FALSE(revert(1001, refusal));
    EXPECT_EQ(refusal, "Die Umwandlung S07 -> T01 (Partei 1001) wurde schon zurückgenommen.");
    EXPECT_EQ(snapshot(), reverted);
}

// Details that cannot be read refuse the revert with a message.
TEST_F(RevertTest, DetailsThatCannotBeReadAreRefused)
{
    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(save());
    ConversionJournal journal(journalPath());
    QString error;
    const std::optional<TJournalEntry> entry = journal.find(1001, database->path(), error);
    ASSERT_TRUE(entry) << error.toStdString();
    const QString file = journal.detailsFolder() + u'/' + entry->DetailsFile;
    const QByteArray bytes = readFileBytes(file);
    ASSERT_TRUE(bytes.startsWith(ConversionDetailsFile::FormatLine + '\n'));
    const qsizetype line = bytes.indexOf('\n') + 1;
    QByteArray edited = bytes;
    edited.replace("\"S07\"", "\"S08\"");

    const struct
    {
        const char *name;
        QByteArray content;
        const char *message;
    } cases[] = {
        {"cut", bytes.left(bytes.size() - 10), "beschädigt, von Hand geändert"},
        {"cut in a line", bytes.left(line + 40), "beschädigt, von Hand geändert"},
        {"hand-edited", edited, "beschädigt, von Hand geändert"},
        {"another version", QByteArray(bytes).replace("Umwandlungsdetails 1", "Umwandlungsdetails 2"),
         "von einer anderen Programmversion"},
        {"empty", QByteArray(), "beschädigt, von Hand geändert"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFileBytes(file, c.content));
        const std::optional<TConversionDetails> details = load(1001, error);
        EXPECT_FALSE(details);
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("Die Umwandlung S07 -> T01 (Partei 1001) kann nicht zurückgenommen werden:\n")))
            << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
    }
    QFile::remove(file);
    EXPECT_FALSE(load(1001, error));
    EXPECT_TRUE(error.contains("können nicht gelesen werden")) << error.toStdString();

    // An entry of an earlier version, without details.
    const QByteArray journalBytes = readFileBytes(journalPath());
    ASSERT_TRUE(writeFileBytes(journalPath(), journalBytes + "2020-01-01 10:00:00;"
                                                  + database->path().toUtf8()
                                                  + ";alt;A;B;77;1;;;1;0;0;0;0;0;0;0;0;0;0;0;\r\n"));
    EXPECT_FALSE(load(77, error));
    EXPECT_EQ(error, "Die Umwandlung A -> B (Partei 77) kann nicht zurückgenommen werden: sie wurde ohne die "
                     "Angaben gespeichert, die dafür nötig sind (vor dieser Programmversion).");
    EXPECT_FALSE(load(78, error));
    EXPECT_TRUE(error.startsWith("Im Umwandlungsjournal gibt es keine Umwandlung der Partei 78"));
}

// The details of one conversion: what they hold and what they cost.
TEST_F(RevertTest, DetailsReadBackAsWrittenAndStaySmall)
{
    ASSERT_TRUE(convert("S07", "T01"));
    const TConversionDetails &details = module->Recorder->Last();
    const QByteArray line = details.toLine();
    EXPECT_FALSE(line.contains('\n'));
    QString error;
    const std::optional<TConversionDetails> back = TConversionDetails::fromLine(line, error);
    ASSERT_TRUE(back) << error.toStdString();
    EXPECT_EQ(back->toLine(), line);
    EXPECT_EQ(back->Rows, details.Rows);
    EXPECT_EQ(details.SourceRow.size(), 15);
    // 24 rows and the object's 15 columns.
    EXPECT_LT(line.size(), 2000) << line.toStdString();
    RecordProperty("details_bytes", int(line.size()));
    std::printf("details of one conversion (24 rows): %d bytes\n%s\n", int(line.size()), line.constData());
}

} // namespace

namespace {

// A save whose details file cannot be written whole (the file size limit
// stands in for a full disk) leaves no part of it behind: the journal keeps
// the entries, and the next save writes both whole.
TEST_F(RevertTest, DetailsAreWrittenWholeOrNotAtAll)
{
    ASSERT_TRUE(convert("S07", "T01"));
    TConversionRecord record = module->PendingConversions().constFirst();
    ASSERT_TRUE(save());
    ConversionJournal journal(folder.filePath(QStringLiteral("zweites.csv")));
    // Big enough to cross the limit on its own.
    QList<TConversionRecord> records;
    for (int i = 0; i < 40; ++i)
        records << record;
    stampRecords(records, QDateTime::currentDateTime());

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 16384;
    const QStringList filesBefore = QDir(journal.detailsFolder()).entryList(QDir::Files);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = journal.append(records);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(QDir(journal.detailsFolder()).entryList(QDir::Files), filesBefore);
    EXPECT_FALSE(QFile::exists(journal.fileName()));
    EXPECT_EQ(journal.unwritten().size(), 40);
    ASSERT_TRUE(journal.append({})) << journal.error().toStdString();
    const QStringList files = QDir(journal.detailsFolder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), filesBefore.size() + 1);
    QString error;
    const std::optional<TJournalEntry> entry = journal.find(1001, database->path(), error);
    ASSERT_TRUE(entry) << error.toStdString();
    EXPECT_TRUE(ConversionDetailsFile::read(journal.detailsFolder(), entry->DetailsFile, 1001, error))
        << error.toStdString();
}

// Two workstations on one database over the loopback server, sharing the
// program-data folder.
class RevertNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        database = std::make_unique<TestDatabase>();
        QStringList rows = fixtureRows();
        rows << QStringLiteral("INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (5, 'Z05', 3)")
             << QStringLiteral("GRANT ROLLE_MEISTER TO TOLVANE");
        database->sql().execute(rows);
        database->closeSql();
        server.start();
        application = ConnectionModule;
        for (Workstation *w : {&a, &b}) {
            w->connection = std::make_unique<TDMDBConnect>();
            w->connection->DB->SetDBName(server.connectionString(database->path()));
            w->connection->DB->DBParams() = server.loginParams();
            ASSERT_TRUE(w->connection->OpenConnection());
        }
        // Modules attach to the application's connection module.
        for (Workstation *w : {&a, &b}) {
            ConnectionModule = w->connection.get();
            w->module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
        }
        ConnectionModule = a.connection.get();
    }
    void TearDown() override
    {
        for (Workstation *w : {&a, &b}) {
            if (w->module)
                w->module->close();
            w->module.reset();
        }
        ConnectionModule = application;
        for (Workstation *w : {&a, &b})
            w->connection.reset();
        server.stop();
    }

    struct Workstation
    {
        std::unique_ptr<TDMDBConnect> connection;
        std::unique_ptr<TDMObjektAlsTolvane> module;
    };

    // Journal entries name the database as the workstations reach it.
    QString databaseName() const { return a.connection->DB->DBName(); }
    QString journalPath() const { return folder.filePath(QStringLiteral("Umwandlungsjournal.csv")); }

    bool save(Workstation &w)
    {
        ConversionJournal journal(journalPath());
        TDMDBConnect *const previous = std::exchange(ConnectionModule, w.connection.get());
        const bool written = w.module->SaveConversions(journal);
        ConnectionModule = previous;
        return written;
    }

    std::optional<TConversionDetails> load(int party, QString &error)
    {
        ConversionJournal journal(journalPath());
        return ConversionRevert::Load(journal, party, databaseName(), error);
    }

    // What `w` sees of the tables a conversion touches.
    Snapshot snapshot(Workstation &w) { return tableSnapshot(w.connection->DB, w.module->Transaction); }

    std::unique_ptr<TestDatabase> database;
    FirebirdServer server;
    TDMDBConnect *application = nullptr;
    Workstation a, b;
    QTemporaryDir folder;
    MessageRecorder messages;
};

TEST_F(RevertNetworkTest, ARevertOfTheOtherWorkstationOrAConversionInBetweenRefusesWithNothingHalfRestored)
{
    const Snapshot before = snapshot(a);
    ASSERT_TRUE(a.module->ConvertToParty("S07", "T01", {}, "2", "5", 3).Done);
    ASSERT_TRUE(save(a));
    const Snapshot converted = snapshot(a);
    QString error;
    const std::optional<TConversionDetails> details = load(1001, error);
    ASSERT_TRUE(details) << error.toStdString();

    // Both take it back; the second meets the first's unsaved work.
    ASSERT_TRUE(a.module->RevertConversion(*details).Done);
    TConversionOutcome outcome = b.module->RevertConversion(*details);
    EXPECT_FALSE(outcome.Done);
    EXPECT_FALSE(outcome.TransactionLost);
    EXPECT_TRUE(outcome.Message.contains("kann nicht zurückgenommen werden"))
        << outcome.Message.toStdString();
    EXPECT_EQ(snapshot(b), converted);
    EXPECT_FALSE(b.module->HasPendingUpdates());

    // Saved by the first: the second is told so, from the journal and, with
    // the details it holds, from the database.
    ASSERT_TRUE(save(a));
    EXPECT_EQ(snapshot(a), before);
    EXPECT_FALSE(load(1001, error));
    EXPECT_EQ(error, "Die Umwandlung S07 -> T01 (Partei 1001) wurde schon zurückgenommen.");
    outcome = b.module->RevertConversion(*details);
    EXPECT_FALSE(outcome.Done);
    EXPECT_TRUE(outcome.Message.contains("Die Partei 1001 gibt es nicht mehr"))
        << outcome.Message.toStdString();
    EXPECT_EQ(snapshot(b), before);

    // Converted again in between (into another target): the first
    // conversion's party and rows are not what it made any more.
    ASSERT_TRUE(a.module->ConvertToParty("S07", "Z05", {}, {}, "9", 1).Done);
    ASSERT_TRUE(save(a));
    const Snapshot again = snapshot(a);
    outcome = b.module->RevertConversion(*details);
    EXPECT_FALSE(outcome.Done);
    const QString refusal = outcome.Message;
    EXPECT_TRUE(refusal.contains("Die Partei 1001 gibt es nicht mehr")) << refusal.toStdString();
    EXPECT_TRUE(refusal.contains("Seit der Umwandlung geändert: RAUCHFANG 2 Zeilen, FEUERSTAETTE 2 Zeilen"))
        << refusal.toStdString();
    EXPECT_EQ(snapshot(b), again);
    EXPECT_FALSE(b.module->HasPendingUpdates());
}

} // namespace

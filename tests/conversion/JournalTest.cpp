// The conversion journal: exactly the saved conversions, written after the
// commit, kept when the file cannot be written.

#include "ConversionFixture.h"
#include "FileBytes.h"

#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Commits fail while the module's transaction carries ABLEHNEN = 'J' (the
// server runs such checks on a full commit, as the batch tool saves).
class JournalTest : public ConversionTest
{
protected:
    void extraSetUp(TestConnection &sql) override
    {
        sql.execute(QStringList{
            "CREATE EXCEPTION COMMIT_ABGELEHNT 'Commit abgelehnt'",
            "CREATE TRIGGER COMMIT_PRUEFUNG ON TRANSACTION COMMIT AS BEGIN"
            " IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'ABLEHNEN') = 'J') THEN EXCEPTION COMMIT_ABGELEHNT; END",
            "INSERT INTO Objekt (ID, NUMMER, KUNDE, BEWOHNER) VALUES (4, 'U22', 'K2', 3)",
        });
    }

    void refuseCommits(bool refuse)
    {
        TQXQuery query;
        query.SetDatabase(connection->DB);
        query.SetTransaction(module->Transaction);
        query.SetSQL(
            QStringLiteral("SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'ABLEHNEN', '%1') FROM RDB$DATABASE")
                .arg(refuse ? QStringLiteral("J") : QStringLiteral("N")));
        query.ExecQuery();
        query.Close();
    }

    // The lines of the journal file after its header, split into fields.
    QList<QStringList> journalRows()
    {
        QFile file(journalPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QStringList lines =
            CodePage::fromAnsi(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        EXPECT_EQ(lines.value(0), ConversionJournal::header().join(u';'));
        QList<QStringList> rows;
        for (const QString &line : lines.mid(1))
            rows << line.split(u';');
        return rows;
    }

    QString journalPath() const { return folder.filePath(QStringLiteral("Umwandlungsjournal.csv")); }

    QTemporaryDir folder;
};

TEST_F(JournalTest, HoldsExactlyTheSavedConversionsAlsoAfterASaveThatFailedOnce)
{
    ConversionJournal journal(journalPath());
    ASSERT_TRUE(convert("S07", "T01", "5", 3, "II", "2"));
    ASSERT_TRUE(convert("X11", "T01", "7", 11));

    refuseCommits(true);
    EXPECT_THROW(module->SaveConversions(journal, false), EQXDatabaseError);
    EXPECT_FALSE(QFile::exists(journalPath()));
    EXPECT_TRUE(module->HasPendingUpdates());
    EXPECT_EQ(module->PendingConversions().size(), 2);
    refuseCommits(false);
    ASSERT_TRUE(module->SaveConversions(journal, false)) << journal.error().toStdString();

    const QList<QStringList> rows = journalRows();
    ASSERT_EQ(rows.size(), 2);
    const QStringList &first = rows[0];
    ASSERT_EQ(first.size(), ConversionJournal::header().size());
    EXPECT_EQ(first.mid(1, 9),
              QStringList({database->path(), "SYSDBA", "S07", "T01", "1001", "5", "II", "2", "3"}));
    // Rows moved per table, then the renamed designations.
    EXPECT_EQ(first.mid(10, 12), QStringList({"2", "2", "2", "2", "2", "2", "2", "2", "2", "2", "4",
                                              "Rauchfang A -> 3-A, Feuerstätte F1 -> 3-F1"}));
    // What it is, and the file of the details beside the journal (one per save).
    EXPECT_EQ(first[22], "Umwandlung");
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral("Umwandlungsdetails/") + first[23])))
        << first[23].toStdString();
    EXPECT_EQ(rows[1][23], first[23]);
    EXPECT_EQ(rows[1][3], "X11");
    EXPECT_EQ(rows[1][21], "Rauchfang A -> 11-A, Feuerstätte F1 -> 11-F1");
    EXPECT_EQ(rows[1].size(), ConversionJournal::header().size());
    EXPECT_TRUE(QDateTime::fromString(first[0], QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());

    // A save with nothing new adds nothing; the next conversion adds one line.
    ASSERT_TRUE(module->SaveConversions(journal));
    EXPECT_EQ(journalRows().size(), 2);
    ASSERT_TRUE(convert("U22", "T01", "9", 22)) << why();
    ASSERT_TRUE(module->SaveConversions(journal));
    EXPECT_EQ(journalRows().size(), 3);
}

TEST_F(JournalTest, AnUndoneConversionIsNotJournaled)
{
    ConversionJournal journal(journalPath());
    ASSERT_TRUE(convert("S07", "T01"));
    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    ASSERT_TRUE(module->UndoLastConversion());
    ASSERT_TRUE(module->SaveConversions(journal));
    const QList<QStringList> rows = journalRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][3], "S07");
}

TEST_F(JournalTest, AnUnwritableJournalKeepsTheSavedWorkAndTheEntriesUntilTheNextSave)
{
    // A journal on a full disk, then in a folder that does not exist.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), journalPath()));
    ConversionJournal journal(journalPath());
    ASSERT_TRUE(convert("S07", "T01"));

    EXPECT_FALSE(module->SaveConversions(journal));
    EXPECT_FALSE(journal.error().isEmpty());
    EXPECT_TRUE(journal.failureMessage().contains(";S07;T01;")) << journal.failureMessage().toStdString();
    // Saved all the same, and nothing pending any more.
    EXPECT_FALSE(module->HasPendingUpdates());
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt WHERE Nummer = 'S07'"), "0");
    ASSERT_EQ(journal.unwritten().size(), 1);

    ConversionJournal nowhere(folder.filePath(QStringLiteral("fehlt/Umwandlungsjournal.csv")));
    ASSERT_TRUE(convert("X11", "T01", "7", 11));
    EXPECT_FALSE(module->SaveConversions(nowhere));
    EXPECT_EQ(nowhere.unwritten().size(), 1);

    // Writable again: the kept entry goes first, then the new one.
    QFile::remove(journalPath());
    ASSERT_TRUE(journal.append({}));
    EXPECT_TRUE(journal.unwritten().isEmpty());
    ASSERT_TRUE(convert("U22", "T01", "9", 22));
    ASSERT_TRUE(module->SaveConversions(journal));
    const QList<QStringList> rows = journalRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][3], "S07");
    EXPECT_EQ(rows[1][3], "U22");
}

TEST_F(JournalTest, FileIsOnlyAppendedToInWindows1252WithOneHeader)
{
    const QByteArray earlier = CodePage::toAnsi(
        ConversionJournal::header().join(u';') + QStringLiteral("\r\n")
        + QStringLiteral("2020-01-01 10:00:00;alt;Jörg;A;B;1;1;;;1;0;0;0;0;0;0;0;0;0;0;0;\r\n"));
    ASSERT_TRUE(writeFileBytes(journalPath(), earlier));
    ConversionJournal journal(journalPath());
    TConversionRecord record;
    record.Time = QDateTime(QDate(2026, 3, 1), QTime(8, 30));
    record.Quelle = QStringLiteral("Ö;1");
    record.Ziel = QStringLiteral("Z\"2");
    record.Renamed = QStringList{QStringLiteral("Feuerstätte F1 -> 3-F1")};
    ASSERT_TRUE(journal.append({record}));

    const QByteArray bytes = readFileBytes(journalPath());
    ASSERT_TRUE(bytes.startsWith(earlier));
    EXPECT_EQ(bytes.mid(earlier.size()),
              QByteArray("2026-03-01 08:30:00;;;\"\xD6;1\";\"Z\"\"2\";0;;;;0;0;0;0;0;0;0;0;0;0;0;0;"
                         "Feuerst\xE4tte F1 -> 3-F1;Umwandlung;\r\n"));
}

// A journal begun before conversions could be taken back names fewer columns
// in its header, and lines with details may already stand below it. Reading
// or appending completes the header, so that the details are found, and
// leaves the entries as they are.
TEST_F(JournalTest, AnOlderJournalGetsTheWholeHeaderAndKeepsItsEntries)
{
    const QByteArray entries = CodePage::toAnsi(QStringLiteral(
        "2020-01-01 10:00:00;db;Jörg;A;B;7;1;;;1;0;0;0;0;0;0;0;0;0;0;0;\r\n"
        "2026-12-17 05:33:25;db;MEISTER;C;D;8;2;;;2;0;0;0;0;0;0;0;0;0;0;0;;Umwandlung;d.txt\r\n"));
    const auto headerLine = [](qsizetype columns) {
        return CodePage::toAnsi(ConversionJournal::header().first(columns).join(u';')
                                + QStringLiteral("\r\n"));
    };
    const qsizetype allColumns = ConversionJournal::header().size();
    for (const bool appendFirst : {false, true}) {
        SCOPED_TRACE(appendFirst ? "append" : "read");
        ASSERT_TRUE(writeFileBytes(journalPath(), headerLine(22) + entries));
        ConversionJournal journal(journalPath());
        if (appendFirst) {
            TConversionRecord record;
            record.Database = QStringLiteral("db");
            record.PartyID = 9;
            ASSERT_TRUE(journal.append({record}));
        }
        QString error;
        const std::optional<TJournalEntry> entry = journal.find(8, QStringLiteral("db"), error);
        ASSERT_TRUE(entry) << error.toStdString();
        EXPECT_EQ(entry->DetailsFile, "d.txt");
        EXPECT_TRUE(journal.find(7, QStringLiteral("db"), error));
        const QByteArray bytes = readFileBytes(journalPath());
        EXPECT_TRUE(bytes.startsWith(headerLine(allColumns) + entries)) << bytes.toStdString();
        EXPECT_EQ(bytes.count("\r\n"), appendFirst ? 4 : 3);
    }
}

// A list run keeps its conversions in a spool file until the commit: they
// reach the journal in order, as one save, over several pieces; an unwritable
// journal still names every one of them.
TEST_F(JournalTest, SpooledConversionsReachTheJournalAsOneSave)
{
    const int count = 2500;
    ConversionSpool spool;
    ASSERT_TRUE(spool.open());
    for (int i = 1; i <= count; ++i) {
        TConversionRecord record;
        record.Quelle = QStringLiteral("Q%1").arg(i);
        record.Ziel = QStringLiteral("Zäh");
        record.PartyID = i;
        record.LfdNr = i % 7;
        record.Counts.Chimneys = i % 3;
        record.Counts.RenamedDesignations = 1;
        record.Renamed = QStringList{QStringLiteral("Rauchfang R -> %1-R").arg(i)};
        spool.add(record);
    }
    EXPECT_EQ(spool.size(), count);

    ConversionJournal nowhere(folder.filePath(QStringLiteral("fehlt/Umwandlungsjournal.csv")));
    EXPECT_FALSE(spool.appendSaved(nowhere));
    for (int i : {1, 1000, 1001, count})
        EXPECT_TRUE(spool.failureMessage().contains(QStringLiteral(";Q%1;Zäh;%1;").arg(i)));
    EXPECT_TRUE(spool.failureMessage().startsWith(
        QStringLiteral("Die Umwandlungen wurden gespeichert, aber 2500 Einträge konnten nicht")));

    ConversionJournal journal(journalPath());
    ASSERT_TRUE(spool.appendSaved(journal)) << spool.failureMessage().left(300).toStdString();
    const QList<QStringList> rows = journalRows();
    ASSERT_EQ(rows.size(), count);
    for (int i = 1; i <= count; ++i) {
        const QStringList &row = rows[i - 1];
        ASSERT_EQ(row.mid(3, 3), QStringList({QStringLiteral("Q%1").arg(i), "Zäh", QString::number(i)}));
        ASSERT_EQ(row[9], QString::number(i % 7));
        ASSERT_EQ(row[10], QString::number(i % 3));
        ASSERT_EQ(row[21], QStringLiteral("Rauchfang R -> %1-R").arg(i));
        ASSERT_EQ(row[0], rows[0][0]); // saved at one time
    }
}

} // namespace

// tolvane-batch on a generated demo database: the trial, the commit, the
// report checked against the database from a second attachment, a customer's
// list with an import configuration, bad input, a lock held elsewhere and a
// run killed halfway and during its commit.
#include "../connection/StartupEnvironment.h"

#include "OtherWorkstation.h"
#include "TestDatabase.h"

#include "app/BatchConversion.h"
#include "conversion/ConversionJournal.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDatabase.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"
#include "errors/DatabaseErrorTexts.h"
#include "options/Options.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QProcess>

#include <csignal>
#include <memory>

namespace {

const QString configuredUserKey = QStringLiteral("Software\\Tarvelo\\Version\\2.0\\");

// Each count of the report and the tables it stands for.
struct CountedTables
{
    int TConversionCounts::*count;
    QStringList tables;
};
// The order is that of the report's columns: entry c is compared with field 9 + c of a report row,
// so Chimneys is field 9 and BillingRows field 19. An entry with two tables stands for the sum of
// both.
const QList<CountedTables> countedTables{
    {&TConversionCounts::Chimneys, {"Rauchfang"}},
    {&TConversionCounts::Appliances, {"Feuerstaette"}},
    {&TConversionCounts::Emissions, {"Emission"}},
    {&TConversionCounts::PlannedServices, {"Planleistung"}},
    {&TConversionCounts::Defects, {"Mangel"}},
    {&TConversionCounts::Notes, {"Notiz"}},
    {&TConversionCounts::Findings, {"Befund"}},
    {&TConversionCounts::Documents, {"Dokument"}},
    {&TConversionCounts::Appointments, {"Termin"}},
    {&TConversionCounts::AttachedFiles, {"OLE"}},
    {&TConversionCounts::BillingRows, {"Objektabrechnung", "Leistungsabrechnung"}},
};

// A table named here needs an ID column, because snapshot() sorts by it. Person is included
// although the report has no count for it, so a change to the occupants shows up as well.
const QStringList snapshotTables{
    "Objekt", "Partei", "Rauchfang",        "Feuerstaette",        "Emission", "Planleistung", "Mangel",
    "Notiz",  "OLE",    "Objektabrechnung", "Leistungsabrechnung", "Termin",   "Dokument",     "Befund",
    "Person"};

using Snapshot = QMap<QString, QList<QStringList>>;

// All fields are text, the running number too, so that a row can leave a field empty and the batch
// has to fill it from the source.
struct ListRow
{
    QString quelle, ziel, tuer, stiege, geschoss, lfdNr;
};

// Runs the batch inside the test process on a fresh demo database. SetUp registers two
// configurations, writes the database's path into the first and prepares a list of ten good and
// two bad rows. A test writes the list with writeList, converts it with runBatch and compares the
// database through an SQL attachment of its own. That attachment is closed with closeSql before a
// run and opens again with the next query.
class BatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        env.writeApplicationIni();
        configFolder = env.registerConfiguration(QStringLiteral("Demo"));
        // A second configuration makes a run without --config ambiguous. That is why runBatch
        // names Demo itself, and why the tests for the ambiguous case call batch::run directly.
        env.registerConfiguration(QStringLiteral("Zweite"));
        QDir().mkpath(env.path("progdata/DATA"));
        env.setProgData(QStringLiteral("ProgPath"), env.path("progdata/"));
        RegistryHive::user().writeString(configuredUserKey, QStringLiteral("Land"), QStringLiteral("0"));
        ClearOptions();
        database = std::make_unique<TestDatabase>(300);
        // The file names the database by its path, so the database has to exist before this call.
        writeConfiguration(QStringLiteral("geheim"));

        // Two targets without parties, ten sources with an occupant.
        const QList<QStringList> objects = database->sql().rows(QStringLiteral(
            "SELECT TRIM(O.Nummer) FROM Objekt O JOIN Person P ON O.Bewohner = P.ID "
            "WHERE NOT EXISTS (SELECT * FROM Partei WHERE Objekt = O.Nummer) ORDER BY O.ID ROWS 12"));
        ASSERT_EQ(objects.size(), 12);
        // numbers[0] and numbers[1] become the targets, numbers[2] to numbers[11] the sources.
        // Neither target has a party yet, which lets later checks count the parties of a target
        // from zero.
        for (const QStringList &object : objects)
            numbers << object[0];
        for (int i = 0; i < 10; ++i) {
            // The targets alternate: source numbers[2] goes to numbers[0] with door B0, numbers[3]
            // to numbers[1] with door B1, and so on. The door tells the rows apart in the database
            // afterwards.
            ListRow row{numbers[2 + i],
                        numbers[i % 2],
                        QStringLiteral("B%1").arg(i),
                        QStringLiteral("S"),
                        QStringLiteral("%1").arg(i),
                        QString::number(i + 1)};
            // Two rows leave door, staircase, floor and running number to the source.
            if (i < 2)
                row.tuer = row.stiege = row.geschoss = row.lfdNr = QString();
            listRows << row;
        }
        // A source that does not exist, and a source equal to its target.
        listRows.insert(4, ListRow{QStringLiteral("NIX0001"), numbers[0], QStringLiteral("X1"), {}, {}, "1"});
        // The position counts the row inserted before. The bad rows now sit at index 4 and 8, and
        // indexes 5 to 7 are three good rows with all fields filled, which other tests take with
        // mid(5, 3). Index i is line i + 2 of the list file and row i + 1 of the report.
        listRows.insert(8, ListRow{numbers[1], numbers[1], QStringLiteral("X2"), {}, {}, "1"});
    }
    void TearDown() override { ClearOptions(); }

    // The user and role stay the same; a test passes an empty password to reach the point where a
    // login would be needed.
    void writeConfiguration(const QString &password)
    {
        StartupEnvironment::writeText(
            configFolder + QStringLiteral("Tarvelo.ini"),
            QStringLiteral("[Einstellungen]\r\nDATENBANK=%1\r\nUSERNAME=MEISTER\r\nPASSWORT=%2\r\n"
                           "ROLLE=ROLLE_MEISTER\r\n")
                .arg(database->path(), password));
    }

    QString writeList(const QString &header, const QList<ListRow> &rows, const QString &name = "liste.csv")
    {
        QString text = header + QStringLiteral("\r\n");
        // The fields are joined without quoting, so a value here must not hold a semicolon or a
        // quote.
        for (const ListRow &r : rows)
            text += QStringList{r.quelle, r.ziel, r.tuer, r.stiege, r.geschoss, r.lfdNr}.join(u';') + "\r\n";
        const QString file = env.path(name);
        StartupEnvironment::writeText(file, text);
        return file;
    }
    QString writeList()
    {
        return writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), listRows);
    }

    // Converts as the command line would, with --config Demo appended, and returns the exit
    // status, or -1 when the arguments are refused. The text printed is left in output, which
    // holds the last run alone. The recorded messages are not cleared here: a test that counts
    // them over several runs has to do so itself.
    int runBatch(QStringList arguments)
    {
        QString error;
        arguments << QStringLiteral("--config") << QStringLiteral("Demo");
        const std::optional<batch::Arguments> parsed = batch::parseArguments(arguments, error);
        EXPECT_TRUE(parsed) << error.toStdString();
        if (!parsed)
            return -1;
        output.clear();
        QTextStream out(&output);
        const int status = batch::run(*parsed, out, nullptr);
        // The run happens in this process and leaves its start-up values and options behind;
        // without the two resets the next run would begin with them.
        StartupEnvironment::resetValues();
        ClearOptions();
        return status;
    }

    Snapshot snapshot()
    {
        Snapshot result;
        // Whole rows are read in the order of their IDs, so two snapshots are equal only if no row
        // was added, removed or changed in a table listed, whatever order the database would
        // return them in.
        for (const QString &table : snapshotTables)
            result[table] = database->sql().rows(QStringLiteral("SELECT * FROM %1 ORDER BY ID").arg(table));
        return result;
    }
    int count(const QString &table, const QString &object)
    {
        // Works for tables that refer to their object in a column named Objekt; for Objekt itself
        // the tests query Nummer instead.
        return database->sql()
            .value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Objekt = '%2'").arg(table, object))
            .toInt();
    }

    // The report file's rows, split at the semicolons.
    QList<QStringList> reportRows(const QString &file)
    {
        QFile report(file);
        EXPECT_TRUE(report.open(QIODevice::ReadOnly));
        const QByteArray bytes = report.readAll();
        EXPECT_TRUE(bytes.endsWith("\r\n"));
        QList<QStringList> rows;
        // Cutting the last LF keeps split from giving an empty row at the end. The CR stays on
        // each line until it has been checked, and is cut before the fields are split.
        for (const QByteArray &line : bytes.chopped(1).split('\n')) {
            EXPECT_TRUE(line.endsWith('\r')) << line.toStdString();
            // Quotes are not interpreted: a quoted field would keep its quotes, and a semicolon
            // inside it would split it. The journal and the candidates list are read the same way.
            rows << CodePage::fromAnsi(line.chopped(1)).split(u';');
        }
        return rows;
    }

    StartupEnvironment env;
    QString configFolder;
    std::unique_ptr<TestDatabase> database;
    MessageRecorder messages;
    QStringList numbers;
    QList<ListRow> listRows;
    QString output;
};

TEST_F(BatchTest, TheTrialChangesNothingAndTheCommitKeepsExactlyTheConvertedRows)
{
    const QString list = writeList();
    const QString report = env.path("bericht.csv");
    const Snapshot before = snapshot();
    // What every source has in the counted tables before the run.
    QMap<QString, QList<int>> sourceRows;
    // The two targets are counted along with the sources, because what they held before must be
    // subtracted from what they hold after the commit. It has to happen now: the commit removes
    // the source objects and leaves no rows under their numbers.
    for (const QString &source : numbers)
        for (const CountedTables &counted : countedTables) {
            int n = 0;
            for (const QString &table : counted.tables)
                n += count(table, source);
            sourceRows[source] << n;
        }
    database->closeSql();

    // Two rows of the list cannot be converted, so even a good trial ends with SomeFailed.
    EXPECT_EQ(runBatch({list, "--report", report}), batch::SomeFailed)
        << messages.texts().join('|').toStdString();
    EXPECT_EQ(snapshot(), before);
    // A trial saves nothing, so it journals nothing.
    const QString journal = env.path("progdata/DATA/Umwandlungsjournal.csv");
    EXPECT_FALSE(QFile::exists(journal));
    const QList<QStringList> trial = reportRows(report);
    // The header, one row for each of the 12 list rows, then four closing rows: the sums at index
    // 13, the number converted at 14, the number failed at 15 and a closing sentence at the end.
    ASSERT_EQ(trial.size(), 1 + 12 + 4);
    EXPECT_EQ(trial[0].mid(0, 11),
              (QStringList{"Zeile", "Quelle", "Ziel", "Tür", "Stiege", "Geschoss", "LfdNr", "Ergebnis",
                           "Partei-ID", "Rauchfang", "Feuerstätte"}));
    // Report row 5 is the list row at index 4, the source that does not exist; row 9 is the one
    // whose source is its target.
    EXPECT_EQ(trial[5][7], "Quellobjekt nicht gefunden!");
    EXPECT_EQ(trial[9][7], "Zielobjekt muss sich von Quellobjekt unterscheiden!");
    EXPECT_EQ(trial[14][1], "10");
    EXPECT_EQ(trial[15][1], "2");
    EXPECT_TRUE(output.contains("Probelauf")) << output.toStdString();

    // The proposal from the source address, as the window makes it.
    const QStringList address = database->sql().rows(
        QStringLiteral("SELECT P.HNR, P.HNRTXT, O.Nummer FROM Objekt O JOIN Person P ON O.Bewohner = P.ID "
                       "WHERE O.Nummer = '%1'")
            .arg(numbers[2]))[0];
    // rows() gives a database null as the text "<NULL>", which must become a real null or an empty
    // text before the address is split. Otherwise the word itself would be taken for part of the
    // address.
    const TSourceAddress proposed =
        splitSourceAddress(address[0] == "<NULL>" ? QVariant() : QVariant(address[0]),
                           address[1] == "<NULL>" ? QString() : address[1], address[2]);
    // The first list row left these four fields empty, so the report must show the values proposed
    // from the address: door, staircase, floor and running number.
    EXPECT_EQ(trial[1].mid(3, 4), (QStringList{proposed.Tuer, proposed.Stiege, proposed.Geschoss,
                                               QString::number(proposed.LfdNr)}));
    database->closeSql();

    EXPECT_EQ(runBatch({list, "--commit", "--report", report}), batch::SomeFailed);
    const QList<QStringList> committed = reportRows(report);
    ASSERT_EQ(committed.size(), trial.size());
    EXPECT_TRUE(output.contains("gespeichert")) << output.toStdString();
    // Checked from an attachment of its own: every converted row is there
    // with the counts the report gives, nothing of the failed rows.
    QList<int> sums(countedTables.size(), 0);
    for (int line = 1; line <= 12; ++line) {
        const QStringList &row = committed[line];
        const QString source = row[1], target = row[2];
        if (row[7] != "umgewandelt") {
            // A row that failed has no party, so its ID column must be empty; there is nothing to
            // look up in the database for it.
            EXPECT_TRUE(row[8].isEmpty());
            continue;
        }
        EXPECT_EQ(database->sql().value(
                      QStringLiteral("SELECT COUNT(*) FROM Objekt WHERE Nummer = '%1'").arg(source)),
                  "0");
        // The party is found by the ID in the report and must belong to the target, with the door
        // of the report as its WgsNr. For the rows that left the door empty this is the proposed
        // one.
        EXPECT_EQ(database->sql().rows(
                      QStringLiteral("SELECT TRIM(Objekt), WgsNr FROM Partei WHERE ID = %1").arg(row[8])),
                  (QList<QStringList>{{target, row[3]}}));
        for (int c = 0; c < countedTables.size(); ++c) {
            // The report's count must equal what the source held before the run, and the loop
            // below shows that nothing stayed behind under the old number.
            EXPECT_EQ(row[9 + c].toInt(), sourceRows[source][c]) << source.toStdString() << " column " << c;
            sums[c] += row[9 + c].toInt();
            for (const QString &table : countedTables[c].tables)
                EXPECT_EQ(count(table, source), 0) << table.toStdString();
        }
    }
    // The journal holds exactly the converted rows: source, target, party.
    QStringList journaled, converted;
    const QList<QStringList> journalRows = reportRows(journal);
    // Fields 3 to 5 of a journal line are the source, the target and the party ID. The lists are
    // compared as they stand, so the journal must also keep the order of the report.
    for (const QStringList &row : journalRows.mid(1))
        journaled << row.mid(3, 3).join(u' ');
    for (const QStringList &row : committed.mid(1, 12))
        if (row[7] == "umgewandelt")
            converted << QStringList{row[1], row[2], row[8]}.join(u' ');
    EXPECT_EQ(journaled, converted);
    EXPECT_EQ(journalRows.value(0), ConversionJournal::header());
    for (int c = 0; c < countedTables.size(); ++c) {
        EXPECT_EQ(committed[13][9 + c].toInt(), sums[c]);
        int inTargets = 0;
        for (const QString &table : countedTables[c].tables)
            inTargets += count(table, numbers[0]) + count(table, numbers[1]);
        // The targets' gain has to match the report's sum. If the two targets held 3 and 2 rows of
        // a table before and the report sums to 10, they must hold 15 together now.
        EXPECT_EQ(inTargets - sourceRows[numbers[0]][c] - sourceRows[numbers[1]][c], sums[c])
            << countedTables[c].tables[0].toStdString();
    }
    // Ten good rows take ten objects away and add ten parties.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Objekt").toInt(), before["Objekt"].size() - 10);
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Partei").toInt(), before["Partei"].size() + 10);
    // Nothing of the failing rows.
    EXPECT_EQ(database->sql().value("SELECT COUNT(*) FROM Partei WHERE WgsNr IN ('X1', 'X2')"), "0");
    database->closeSql();

    // A second run finds the converted sources gone.
    EXPECT_EQ(runBatch({list}), batch::SomeFailed);
    // The ten converted sources are gone and NIX0001 was not there to begin with, which makes 11.
    // The row whose source is its target fails with a message of its own and is not counted here.
    EXPECT_EQ(output.count("Quellobjekt nicht gefunden!"), 11) << output.toStdString();
}

TEST_F(BatchTest, ACustomersColumnsAndValuesAreMappedByTheImportConfiguration)
{
    // These three rows can all be converted, so the run is expected to end with AllConverted and
    // not with SomeFailed.
    QList<ListRow> rows = listRows.mid(5, 3);
    rows[0].geschoss = QStringLiteral("EG");
    const QString list = writeList(QStringLiteral("Altobjekt;Zielobjekt;Wohnung;Haus;Stock;Nr"), rows);
    const QString config = env.path("kunde.cfg");
    // Each entry maps a column of the customer to one the batch knows and ends at a semicolon. The
    // one for "stock" runs on over the line break, so "EG = 0" is a value mapping that belongs to
    // this column: the floor EG of the first row is stored as 0. The names are written in lower
    // case here and with a capital in the list's header.
    StartupEnvironment::writeText(config,
                                  QStringLiteral("altobjekt = QUELLE;\r\nzielobjekt = ZIEL;\r\n"
                                                 "wohnung = TUER;\r\nhaus = STIEGE;\r\nnr = LFDNR;\r\n"
                                                 "stock = GESCHOSS\r\nEG = 0;\r\n"));
    database->closeSql();

    EXPECT_EQ(runBatch({list, "--import-config", config, "--commit"}), batch::AllConverted)
        << messages.texts().join('|').toStdString() << output.toStdString();
    for (int i = 0; i < rows.size(); ++i)
        EXPECT_EQ(database->sql().rows(QStringLiteral("SELECT Stiege, Geschoss, LfdNr FROM Partei "
                                                      "WHERE Objekt = '%1' AND WgsNr = '%2'")
                                           .arg(rows[i].ziel, rows[i].tuer)),
                  (QList<QStringList>{{rows[i].stiege, i == 0 ? "0" : rows[i].geschoss, rows[i].lfdNr}}));
}

TEST_F(BatchTest, AJournalThatCannotBeWrittenKeepsTheCommitAndNamesEveryMissingLine)
{
    const QList<ListRow> rows = listRows.mid(5, 3);
    const QString list = writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), rows);
    const QString journal = env.path("progdata/DATA/Umwandlungsjournal.csv");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(journal).path()));
    // On Linux /dev/full can be opened, but a write to it fails as on a full disk. The journal
    // thus fails when entries are written to it, which happens after the conversions were saved.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), journal));
    database->closeSql();

    // The status stays AllConverted because the conversions are in the database; the journal's
    // failure is told by a message instead.
    EXPECT_EQ(runBatch({list, "--commit"}), batch::AllConverted) << messages.texts().join('|').toStdString();
    // One message has to cover all three entries, not one for each.
    ASSERT_EQ(messages.texts().size(), 1);
    const QString message = messages.texts()[0];
    EXPECT_TRUE(message.startsWith(QStringLiteral(
        "Die Umwandlungen wurden gespeichert, aber 3 Einträge konnten nicht in das Umwandlungsjournal")))
        << message.toStdString();
    for (const ListRow &row : rows) {
        // The message repeats the missing journal lines, so that they can be added by hand. The
        // semicolons around the two numbers keep a number from being found as part of a longer
        // one.
        EXPECT_TRUE(message.contains(u';' + row.quelle + u';' + row.ziel + u';')) << row.quelle.toStdString();
        EXPECT_EQ(database->sql().value(
                      QStringLiteral("SELECT COUNT(*) FROM Objekt WHERE Nummer = '%1'").arg(row.quelle)),
                  "0");
    }
}

TEST_F(BatchTest, ACommitRunStopsBeforeConvertingWhenItCouldNotKeepTheJournalEntries)
{
    const QString list = writeList();
    const Snapshot before = snapshot();
    database->closeSql();
    // A null result means that the variable was not set, an empty one that it was set to nothing.
    // The difference decides below whether it is removed or put back.
    const QByteArray temporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(list)); // no folder: nothing can be made in it
    const int status = runBatch({list, "--commit"});
    // The variable is restored before the first assertion, because a failing ASSERT leaves the
    // test at once and later tests would inherit the unusable folder.
    qputenv("TMPDIR", temporary);
    if (temporary.isNull())
        qunsetenv("TMPDIR");

    // The run must stop before the first conversion: once rows were saved, there would be no place
    // to keep their journal entries until they are written.
    EXPECT_EQ(status, batch::NotStarted);
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith(
        QStringLiteral("Der Zwischenspeicher für das Umwandlungsjournal konnte nicht angelegt werden: ")))
        << messages.texts()[0].toStdString();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(BatchTest, BadInputIsRefusedNamingFileAndLineBeforeAnythingIsConverted)
{
    const QString good = writeList();
    struct Case
    {
        QByteArray content;
        QString expected;
    };
    const QList<Case> cases{
        {QByteArray(), "ist leer"},
        {"\r\n\r\n", "keine Kopfzeile"},
        {"QUELLE;TUER\r\nA;1\r\n", "Zeile 1: Die Spalte ZIEL fehlt."},
        {"QUELLE;ZIEL\r\nA;B\r\nC;\"D\r\nE;F\r\n", "Zeile 3"},
        {QByteArray("QUELLE;ZIEL\r\nA;B\r\nC") + '\0' + ";D\r\n", "Zeile 3: Die Datei enthält ein Nullbyte."},
        {"QUELLE;ZIEL\r\nA;B\r\n" + QByteArray(2 << 20, 'x') + "\r\n", "Zeile 3: Die Zeile ist länger"},
    };
    // One snapshot serves all cases. It is compared once at the end, so a row converted by any of
    // the runs in between would show.
    const Snapshot before = snapshot();
    database->closeSql();
    for (const Case &c : cases) {
        const QString file = env.path("schlecht.csv");
        ASSERT_TRUE(writeFileBytes(file, c.content));
        // One message is expected for each case, so those of the case before have to go first.
        messages.clear();
        EXPECT_EQ(runBatch({file, "--commit"}), batch::NotStarted) << c.expected.toStdString();
        ASSERT_EQ(messages.texts().size(), 1) << c.expected.toStdString();
        EXPECT_TRUE(messages.texts()[0].contains(file)) << messages.texts()[0].toStdString();
        EXPECT_TRUE(messages.texts()[0].contains(c.expected)) << messages.texts()[0].toStdString();
    }
    // A list that is not there, and import configurations that cannot be used.
    const QString config = env.path("kunde.cfg");
    for (const auto &[arguments, expected] : QList<std::pair<QStringList, QString>>{
             {{env.path("fehlt.csv"), "--commit"}, env.path("fehlt.csv")},
             {{good, "--import-config", env.path("fehlt.cfg"), "--commit"}, env.path("fehlt.cfg")},
             {{good, "--import-config", config, "--commit"}, config + "\", Zeile 2"}}) {
        // The broken import configuration is written on each pass, but only the third call names
        // it; the first two fail over files that do not exist.
        ASSERT_TRUE(writeFileBytes(config, QByteArray("quelle = QUELLE;\r\nziel") + '\0' + " = ZIEL;\r\n"));
        messages.clear();
        EXPECT_EQ(runBatch(arguments), batch::NotStarted);
        EXPECT_TRUE(messages.texts().join('|').contains(expected))
            << messages.texts().join('|').toStdString();
    }
    EXPECT_EQ(snapshot(), before);
}

// A run refuses what it cannot do safely before it connects: with several
// configurations it never falls back to the program folder's configuration
// file (which here names the database too), and its report never replaces
// a file it reads.
TEST_F(BatchTest, AnUnsettledConfigurationOrAReportOverAnInputEndsTheRunBeforeAnyConnection)
{
    const QString list = writeList();
    const QString config = env.path("kunde.cfg");
    StartupEnvironment::writeText(config, QStringLiteral("quelle = QUELLE;\r\nziel = ZIEL;\r\n"));
    // With this copy in place, falling back to the program folder would connect and convert. The
    // refusal expected below therefore shows that no such fallback takes place.
    QFile::copy(configFolder + QStringLiteral("Tarvelo.ini"),
                env.programFolder() + QStringLiteral("Tarvelo.ini"));
    const QString link = env.path("verweis.csv");
    ASSERT_TRUE(QFile::link(list, link));
    // The list is compared byte for byte after each run. Opening it as a report would already cut
    // it to nothing, even if no row were written.
    const QByteArray listBytes = readFileBytes(list);
    const Snapshot before = snapshot();
    database->closeSql();
    struct Case
    {
        const char *name;
        QStringList arguments;
        QString message;
    } cases[] = {
        {"no configuration named",
         {list, "--commit"},
         "Es sind mehrere Konfigurationen eingetragen (Demo, Zweite)"},
        {"a mistyped configuration",
         {list, "--commit", "--config", "Dmeo"},
         "Es sind mehrere Konfigurationen eingetragen (Demo, Zweite)"},
        {"the report is the list", {list, "--commit", "--config", "Demo", "--report", list}, "Eingabedatei"},
        {"the report is a link to the list",
         {list, "--commit", "--config", "Demo", "--report", link},
         "Eingabedatei"},
        {"the report is the list by another path",
         {list, "--commit", "--config", "Demo", "--report", env.path("./") + QFileInfo(list).fileName()},
         "Eingabedatei"},
        {"the report is the import configuration",
         {list, "--commit", "--config", "Demo", "--import-config", config, "--report", config},
         "Eingabedatei"},
    };
    for (const Case &c : cases) {
        messages.clear();
        QString error;
        // runBatch is not used here, because it would append --config Demo and settle the very
        // question that the first two cases leave open.
        const std::optional<batch::Arguments> parsed = batch::parseArguments(c.arguments, error);
        ASSERT_TRUE(parsed) << c.name;
        QString out;
        QTextStream stream(&out);
        EXPECT_EQ(batch::run(*parsed, stream, nullptr), batch::NotStarted) << c.name;
        StartupEnvironment::resetValues();
        ClearOptions();
        EXPECT_EQ(messages.texts().size(), 1) << c.name << ": " << messages.texts().join('|').toStdString();
        EXPECT_TRUE(messages.texts().join('|').contains(c.message))
            << c.name << ": " << messages.texts().join('|').toStdString();
        EXPECT_EQ(readFileBytes(list), listBytes) << c.name;
        EXPECT_TRUE(readFileBytes(config).startsWith("quelle")) << c.name;
    }
    EXPECT_EQ(snapshot(), before);
}

// Closing the conversion module after the commit fails (the module is given
// a reading transaction of its own, whose commit a trigger of the database
// refuses once the conversions are saved): the saved rows are reported and
// journaled as saved, the failure as what it is.
TEST_F(BatchTest, AFailureToCloseAfterTheCommitKeepsTheRunSaved)
{
    const QList<ListRow> rows = listRows.mid(5, 3);
    const QString list = writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), rows);
    // The first trigger marks a transaction that inserted a party. When that transaction commits,
    // the second one marks the whole session instead of refusing. A later commit in the same
    // session, by MEISTER and without an inserted party, is refused. The conversion's own commit
    // therefore passes, and the one after it, from the reading transaction, fails. The check on
    // the user keeps the test's own attachment out of it.
    database->sql().execute(
        {"CREATE EXCEPTION E_NACH_DEM_SPEICHERN 'Nach dem Speichern abgewiesen'",
         "CREATE TRIGGER T_PARTEI_GESCHRIEBEN FOR PARTEI AFTER INSERT AS\n"
         "DECLARE VARIABLE I INTEGER;\n"
         "BEGIN\n"
         "  I = RDB$SET_CONTEXT('USER_TRANSACTION', 'PARTEI', '1');\n"
         "END",
         "CREATE TRIGGER T_NACH_DEM_SPEICHERN ON TRANSACTION COMMIT AS\n"
         "DECLARE VARIABLE I INTEGER;\n"
         "BEGIN\n"
         "  IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'PARTEI') = '1') THEN\n"
         "    I = RDB$SET_CONTEXT('USER_SESSION', 'GESPEICHERT', '1');\n"
         "  ELSE IF (RDB$GET_CONTEXT('USER_SESSION', 'GESPEICHERT') = '1' AND CURRENT_USER = 'MEISTER') THEN\n"
         "    EXCEPTION E_NACH_DEM_SPEICHERN;\n"
         "END"});
    database->closeSql();
    const QString report = env.path("bericht.csv");
    // The hook gets the module before the rows are converted. The reading transaction is started
    // here, so that it is still open, and has something to commit, when the module is closed after
    // the save.
    const batch::ModuleReadyHook previous = batch::setModuleReadyHook([](TDMObjektAlsTolvane &module) {
        auto *reading = new TQXTransaction(&module);
        reading->SetDefaultDatabase(module.Transaction->DefaultDatabase());
        module.SetReadTransaction(reading);
        reading->SetActive(true);
    });

    const int status = runBatch({list, "--commit", "--report", report});
    // The earlier hook is put back before any assertion can leave the test, so that later runs get
    // their module unchanged.
    batch::setModuleReadyHook(previous);
    // The failure comes after the save, so the status has to be that of a run that converted all
    // its rows.
    EXPECT_EQ(status, batch::AllConverted) << messages.texts().join('|').toStdString();
    const QStringList texts = messages.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_TRUE(texts[0].startsWith("Die umgewandelten Zeilen wurden gespeichert, aber beim Beenden der "
                                    "Umwandlung trat ein Fehler auf"))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts[0].contains("Nach dem Speichern abgewiesen")) << texts[0].toStdString();
    EXPECT_FALSE(texts.join('|').contains("nichts gespeichert")) << texts.join('|').toStdString();
    EXPECT_TRUE(output.contains("Die umgewandelten Zeilen wurden gespeichert.")) << output.toStdString();
    // The closing sentence is the last row of the report and has no semicolon, so it reads as a
    // row with a single field.
    EXPECT_EQ(reportRows(report).last(), QStringList{"Die umgewandelten Zeilen wurden gespeichert."});
    // saved in the database and in the journal
    const QList<QStringList> journal = reportRows(env.path("progdata/DATA/Umwandlungsjournal.csv"));
    ASSERT_EQ(journal.size(), 1 + rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(journal[1 + i].mid(3, 2), (QStringList{rows[i].quelle, rows[i].ziel}));
        EXPECT_EQ(database->sql().value(
                      QStringLiteral("SELECT COUNT(*) FROM Objekt WHERE Nummer = '%1'").arg(rows[i].quelle)),
                  "0");
    }
}

// A conversion that could not be undone by itself took the rows converted
// before it along: the run stops at its row and saves nothing.
TEST_F(BatchTest, AConversionThatCannotBeUndoneStopsTheRunAndSavesNothing)
{
    const QList<ListRow> rows = listRows.mid(5, 3);
    const QString list = writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), rows);
    // The trigger refuses to delete an object only in a transaction where ABWEISEN is set to 1.
    // Until the hook sets it, the first row converts as usual.
    database->sql().execute({"CREATE EXCEPTION E_ABGEWIESEN 'abgewiesen'",
                             "CREATE TRIGGER T_OBJEKT_ABWEISEN FOR OBJEKT BEFORE DELETE AS BEGIN "
                             "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'ABWEISEN') = '1') THEN "
                             "EXCEPTION E_ABGEWIESEN; END"});
    // Taken after the trigger was created and before the run, so that a difference at the end can
    // only come from the run.
    const Snapshot before = snapshot();
    database->closeSql();
    // The second row's party is posted, then its source refuses to go and
    // its savepoint is gone.
    int posted = 0;
    // The counter lives in the test and is captured by reference, which holds because the module's
    // handler runs while batch::run is still active and the hook is replaced right after it.
    const batch::ModuleReadyHook previous = batch::setModuleReadyHook([&posted](TDMObjektAlsTolvane &module) {
        module.TAWohnung->AfterPost = [&module, &posted](TQXDataSet *) {
            // The first row's party passes untouched, so one conversion is already done when the
            // second goes wrong. That is what makes the loss of the earlier row visible.
            if (++posted != 2)
                return;
            TQXQuery query;
            query.SetDatabase(module.Transaction->DefaultDatabase());
            // The query has to run in the module's own transaction: both the context variable and
            // the savepoint belong to a transaction and could not be reached from another one.
            query.SetTransaction(module.Transaction);
            for (const char *sql : {"EXECUTE BLOCK AS DECLARE I INTEGER; BEGIN "
                                    "I = RDB$SET_CONTEXT('USER_TRANSACTION', 'ABWEISEN', '1'); END",
                                    "RELEASE SAVEPOINT SPP"}) {
                // The first statement makes the coming delete fail. The second removes the
                // savepoint SPP, so the conversion can no longer be taken back by itself and the
                // whole transaction has to go.
                query.SetSQL(QString::fromLatin1(sql));
                query.ExecQuery();
                query.Close();
            }
        };
    });

    const int status = runBatch({list, "--commit"});
    batch::setModuleReadyHook(previous);

    // The first row was converted, but it is not saved either, so the status is NotStarted rather
    // than SomeFailed.
    EXPECT_EQ(status, batch::NotStarted);
    EXPECT_EQ(messages.texts(),
              QStringList{QStringLiteral("Zeile 3: Ursprüngliches Objekt konnte nicht gelöscht werden! / %1 "
                                         "Abgebrochen: es wurde nichts gespeichert.")
                              .arg(QString(TConversionOutcome::UndoFailedMessage).replace(u'\n', u' '))});
    EXPECT_EQ(snapshot(), before);
}

// --candidates writes the objects that should be parties of another as a
// list, converting nothing; the batch then converts that list.
TEST_F(BatchTest, TheCandidatesListIsWrittenAndConvertedAsAnyList)
{
    // The demo database lists the pairs planted in it. Those with FALL "Beinahe" are left out
    // here, and the membership check below fails if one of them is proposed.
    const QList<QStringList> planted = database->sql().rows(
        QStringLiteral("SELECT TRIM(QUELLE), TRIM(ZIEL) FROM DEMO_KANDIDAT WHERE FALL <> 'Beinahe'"));
    // A source that has parties itself cannot be converted into one, so it must be missing from
    // the list and be named in the output instead.
    const int refused =
        database->sql()
            .value(QStringLiteral("SELECT COUNT(*) FROM DEMO_KANDIDAT K WHERE FALL <> 'Beinahe' "
                                  "AND EXISTS (SELECT * FROM Partei WHERE Objekt = K.QUELLE)"))
            .toInt();
    // Guards the checks below, which would pass without showing anything if hardly any pairs had
    // been planted.
    ASSERT_GT(planted.size(), 5);
    const Snapshot before = snapshot();
    database->closeSql();
    const QString file = env.path("kandidaten.csv");
    EXPECT_EQ(runBatch({"--candidates", file}), batch::AllConverted)
        << messages.texts().join('|').toStdString();
    EXPECT_TRUE(
        output.contains(QStringLiteral("%1 Vorschläge in \"%2\" geschrieben, %3 nicht umwandelbare nicht.")
                            .arg(planted.size() - refused)
                            .arg(file)
                            .arg(refused)))
        << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("Nicht in der Liste: ")), refused);
    QList<QStringList> listed;
    // The first two columns of the candidates list are the source and the target; the columns
    // after them are not looked at here.
    for (const QStringList &row : reportRows(file).mid(1))
        listed << QStringList{row[0], row[1]};
    // The number must match the planted pairs less the refused ones, and each pair listed must be
    // a planted one. The order is left open.
    EXPECT_EQ(listed.size(), planted.size() - refused);
    for (const QStringList &pair : std::as_const(listed))
        EXPECT_TRUE(planted.contains(pair)) << pair.join(" -> ").toStdString();
    EXPECT_EQ(snapshot(), before);

    database->closeSql();
    // The file goes into the conversion exactly as it was written, so its header and columns have
    // to be those that the batch reads.
    EXPECT_EQ(runBatch({file, "--commit"}), batch::AllConverted) << output.toStdString();
    for (const QStringList &pair : std::as_const(listed)) {
        EXPECT_EQ(database->sql().value(
                      QStringLiteral("SELECT COUNT(*) FROM Objekt WHERE Nummer = '%1'").arg(pair[0])),
                  "0")
            << pair[0].toStdString();
        // At least one and not exactly one: several sources may share a target, and a target may
        // have had parties before.
        EXPECT_GE(count(QStringLiteral("Partei"), pair[1]), 1) << pair[1].toStdString();
    }

    // A list is converted or candidates are written, not both.
    QString error;
    for (const QStringList &arguments :
         {QStringList{"--candidates", file, "liste.csv"}, QStringList{"--candidates", file, "--commit"},
          QStringList{"--candidates"}})
        EXPECT_FALSE(batch::parseArguments(arguments, error)) << arguments.join(' ').toStdString();
}

TEST_F(BatchTest, WithoutWindowsTheStartUpStopsWhereTheProgramWouldAsk)
{
    const QString list = writeList();
    database->closeSql();
    // No password: the program would show the login dialog.
    writeConfiguration(QString());
    EXPECT_EQ(runBatch({list}), batch::NotStarted);
    // The list has to match completely: one message that the login was refused, and no second one
    // that follows from it.
    EXPECT_EQ(messages.texts(), QStringList{batch::loginRefused()});
    // Two configurations and none named: the program would let the user choose.
    writeConfiguration(QStringLiteral("geheim"));
    messages.clear();
    QString error;
    // Parsed and run without runBatch, which would name Demo. The missing name is no error of the
    // command line; it is found when the run looks for its configuration.
    const std::optional<batch::Arguments> unnamed = batch::parseArguments({list}, error);
    ASSERT_TRUE(unnamed);
    QString out;
    QTextStream stream(&out);
    EXPECT_EQ(batch::run(*unnamed, stream, nullptr), batch::NotStarted);
    StartupEnvironment::resetValues();
    EXPECT_TRUE(messages.texts().join('|').contains("Demo")) << messages.texts().join('|').toStdString();
    // Bad command lines.
    for (const QStringList &arguments :
         QList<QStringList>{{}, {list, "--report"}, {list, "--x"}, {list, list}})
        EXPECT_FALSE(batch::parseArguments(arguments, error)) << arguments.join(' ').toStdString();
}

TEST_F(BatchTest, ALockHeldByAnotherWorkstationOrASourceListedTwiceFailsOnlyItsRow)
{
    listRows << listRows[5];
    const QString list = writeList();
    database->closeSql();
    OtherWorkstation other(
        *database,
        QStringLiteral("UPDATE Objekt SET Suchcode = Suchcode WHERE Nummer = '%1'").arg(listRows[2].quelle));

    EXPECT_EQ(runBatch({list}), batch::SomeFailed);
    // The lock's message has several lines, while a list row is reported on one, so the line
    // breaks are replaced by blanks in the expected text too.
    EXPECT_TRUE(output.contains(QStringLiteral("Zeile 4: %1 -> %2: FEHLER: %3")
                                    .arg(listRows[2].quelle, listRows[2].ziel,
                                         QString(DatabaseErrorTexts::RecordLocked).replace(u'\n', u' '))))
        << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Zeile 14: %1 -> %2: FEHLER: Quellobjekt nicht gefunden!")
                                    .arg(listRows[5].quelle, listRows[5].ziel)))
        << output.toStdString();
    // Of the 13 rows four fail: the locked one, the unknown source, the one equal to its target
    // and the repeated one. The other nine convert, so a failure does not pull its neighbours
    // along.
    EXPECT_TRUE(output.contains("9 Zeilen umgewandelt, 4 fehlgeschlagen")) << output.toStdString();
    other.release();
}

TEST_F(BatchTest, AKilledRunLeavesNothingHalfDone)
{
    // A long list: every object with an occupant into the first target.
    const QList<QStringList> objects = database->sql().rows(
        QStringLiteral(
            "SELECT TRIM(O.Nummer) FROM Objekt O JOIN Person P ON O.Bewohner = P.ID WHERE O.Nummer <> '%1'")
            .arg(numbers[0]));
    QList<ListRow> rows;
    // The doors K0, K1 and so on differ from row to row, so all rows can go into the same target.
    // Staircase and floor are left to the source. Some of the objects cannot be converted, which
    // is why full runs of this list end with SomeFailed.
    for (int i = 0; i < objects.size(); ++i)
        rows << ListRow{objects[i][0],         numbers[0], QStringLiteral("K%1").arg(i), {}, {},
                        QString::number(i + 1)};
    const QString list = writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), rows);
    const int objectsBefore = database->sql().value("SELECT COUNT(*) FROM Objekt").toInt();
    database->closeSql();
    // The tool finds its start file beside itself.
    const QString program = env.programFolder() + QStringLiteral("tolvane-batch");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_BATCH_PROGRAM), program));

    // The real program runs as a process of its own here, since a signal sent to an in-process run
    // would end the test as well.
    const auto startChild = [&](QProcess &child, const QStringList &more) {
        child.start(program, QStringList{list, "--config", "Demo"} + more);
        ASSERT_TRUE(child.waitForStarted());
    };
    // Gives the number of parties saved in the target, which had none at first. It must equal the
    // number of objects that disappeared: with 300 objects before and 280 after, 20 parties. A
    // conversion cut in half would leave the two numbers apart. The attachment is closed again for
    // the next child.
    const auto committedParties = [&] {
        // Every conversion whole or not at all: one party for every object gone.
        const int objectsAfter = database->sql().value("SELECT COUNT(*) FROM Objekt").toInt();
        const int parties =
            database->sql()
                .value(QStringLiteral("SELECT COUNT(*) FROM Partei WHERE Objekt = '%1'").arg(numbers[0]))
                .toInt();
        EXPECT_EQ(parties, objectsBefore - objectsAfter);
        database->closeSql();
        return parties;
    };

    // A whole trial.
    QProcess trial;
    startChild(trial, {});
    ASSERT_TRUE(trial.waitForFinished(120000));
    EXPECT_EQ(trial.exitCode(), batch::SomeFailed) << trial.readAllStandardError().toStdString();
    EXPECT_EQ(committedParties(), 0);

    // Once the first rows are reported, long before the commit.
    const QByteArray lastRow = QStringLiteral("Zeile %1:").arg(rows.size() + 1).toLatin1();
    for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
        QProcess child;
        startChild(child, {"--commit"});
        QByteArray printed;
        while (!printed.contains("Zeile 3:") && child.waitForReadyRead(120000))
            printed += child.readAllStandardOutput();
        ASSERT_TRUE(printed.contains("Zeile 3:")) << printed.toStdString();
        ::kill(pid_t(child.processId()), signal);
        ASSERT_TRUE(child.waitForFinished(60000));
        printed += child.readAllStandardOutput();
        // If the last row had been printed already, the signal might have come after the work was
        // done, and the check for zero parties would say nothing about an interrupted run.
        ASSERT_FALSE(printed.contains(lastRow)) << "all rows were done before the signal " << signal;
        EXPECT_EQ(committedParties(), 0) << signal;
        // SIGKILL cannot be caught, so the program has no chance to print a message or choose its
        // exit status; for it the state of the database is all that can be checked.
        if (signal == SIGKILL)
            continue;
        // Rolled back and said so, whatever the database was doing then.
        const QByteArray errors = child.readAllStandardError();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << signal;
        // SIGINT and SIGTERM have to end in an orderly exit: rolled back, with a status that says
        // nothing was saved and a message of the program's own instead of the database's text.
        EXPECT_EQ(child.exitCode(), batch::NotStarted) << signal << errors.toStdString();
        EXPECT_TRUE(errors.contains("Abgebrochen: es wurde nichts gespeichert.")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("connection shutdown")) << errors.toStdString();
        EXPECT_FALSE(printed.contains("Zeilen wurden gespeichert")) << printed.toStdString();
    }

    // Killed while the commit runs (a commit trigger holds it there): the
    // rows are all saved or none, and no report claims that they were.
    database->sql().execute(QStringList{
        QStringLiteral("CREATE TRIGGER MARK_CONVERSION FOR Objekt AFTER DELETE AS DECLARE R INTEGER; BEGIN "
                       "R = RDB$SET_CONTEXT('USER_TRANSACTION', 'CONVERTED', '1'); END"),
        QStringLiteral("CREATE TRIGGER SLOW_COMMIT ON TRANSACTION COMMIT AS DECLARE I INTEGER = 0; BEGIN "
                       "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'CONVERTED') IS NOT NULL) THEN "
                       "WHILE (I < 400000000) DO I = I + 1; END")});
    database->closeSql();
    {
        const QString report = env.path("bericht.csv");
        QProcess child;
        startChild(child, {"--commit", "--report", report});
        QByteArray printed;
        // The last row is printed before the commit starts, so this text marks the moment from
        // which the commit can be caught.
        while (!printed.contains(lastRow) && child.waitForReadyRead(120000))
            printed += child.readAllStandardOutput();
        ASSERT_TRUE(printed.contains(lastRow)) << printed.toStdString();
        // Half a second lets the program enter its commit, where SLOW_COMMIT counts in a loop. The
        // trigger does so only in a transaction that deleted an object, so other commits on this
        // database are not held up.
        child.waitForFinished(500);
        // Still running means that the kill falls into the held commit. A machine fast enough to
        // finish the loop in time fails here instead of passing without having tested anything.
        ASSERT_EQ(child.state(), QProcess::Running) << "the commit ended before the kill";
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
        printed += child.readAllStandardOutput();
        EXPECT_FALSE(printed.contains("gespeichert")) << printed.toStdString();
        // The report is written once the commit has returned, so a run killed before that must
        // leave no file that could be taken for a result.
        EXPECT_FALSE(QFile::exists(report));
        // Each failed row prints FEHLER: once, so the rest of the rows were converted. Either all
        // of them are saved or none; a number in between would be a commit cut in half.
        const int converted = int(rows.size() - printed.count("FEHLER:"));
        const int saved = committedParties();
        EXPECT_TRUE(saved == 0 || saved == converted) << saved << " of " << converted;
        // Both triggers have to go before the next run, whose commit would otherwise be held up as
        // well.
        database->sql().execute(QStringList{QStringLiteral("DROP TRIGGER SLOW_COMMIT"),
                                            QStringLiteral("DROP TRIGGER MARK_CONVERSION")});
        database->closeSql();
    }

    // The whole run, then the same list again: the committed rows are converted already.
    QProcess child;
    startChild(child, {"--commit"});
    ASSERT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitCode(), batch::SomeFailed);
    // Holds whichever way the killed commit ended. If it had gone through, this run finds those
    // sources gone, and the count still covers the parties saved then.
    const int parties = committedParties();
    // Makes sure that most of the list was really converted; with few or no parties the comparison
    // below would prove little.
    EXPECT_GT(parties, rows.size() / 2);
    EXPECT_EQ(runBatch({list}), batch::SomeFailed);
    // The list is the same, so the sources not found now are exactly those whose parties were
    // saved.
    EXPECT_EQ(output.count("Quellobjekt nicht gefunden!"), parties) << output.toStdString();
}

} // namespace

namespace {

// The party ID of the journal's entry for `source`.
int journaledParty(const QString &source)
{
    // Finds the first conversion entry for the source and skips entries of reverts, which can name
    // the same source. The result is 0 when the file cannot be opened or holds no such entry, so
    // the caller checks for a value above 0.
    QFile file(ConversionJournal().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QString &line : CodePage::fromAnsi(file.readAll()).split(QStringLiteral("\r\n"))) {
        const TJournalEntry entry = TJournalEntry::fromFields(line.split(u';'));
        if (entry.Valid && entry.Quelle == source && !entry.IsRevert)
            return entry.PartyID;
    }
    return 0;
}

// --revert: a trial first, then saved; taken back once only. Killed while
// the revert is saved, the database holds all of it or none.
TEST_F(BatchTest, ARevertFromTheCommandLineIsATrialUnlessCommittedAndWholeOrNothing)
{
    // The state before the conversion is kept as the goal: a saved revert has to bring back
    // exactly these rows, with the same IDs and values.
    const Snapshot before = snapshot();
    database->closeSql();
    const QString list = writeList(QStringLiteral("QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR"), {listRows[2]});
    ASSERT_EQ(runBatch({list, "--commit"}), batch::AllConverted) << output.toStdString();
    // The second reference: a trial and a revert that was cut off have to leave the database in
    // this state.
    const Snapshot converted = snapshot();
    database->closeSql();
    // A revert is asked for by the ID of the party that the conversion made, and the journal is
    // where a user would find it.
    const int party = journaledParty(listRows[2].quelle);
    ASSERT_GT(party, 0);
    const QString partyText = QString::number(party);

    // Bad calls end before anything starts.
    QString error;
    // Refused are an ID that is no number, an ID of 0, and a list given along with --revert.
    for (const QStringList &call : {QStringList{"--revert", "x"}, QStringList{"--revert", "0"},
                                    QStringList{"--revert", partyText, list}})
        EXPECT_FALSE(batch::parseArguments(call, error)) << call.join(u' ').toStdString();

    ASSERT_EQ(runBatch({"--revert", partyText}), batch::AllConverted) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Die Partei %1 wird gelöscht.").arg(party)))
        << output.toStdString();
    EXPECT_TRUE(output.contains("Probelauf")) << output.toStdString();
    // The trial announces the deletion of the party but must leave the converted state as it is,
    // since --commit was not given.
    EXPECT_EQ(snapshot(), converted);
    database->closeSql();

    // Killed while the revert's commit runs (a commit trigger holds it
    // there): all of it or nothing, and no journal entry before the commit.
    database->sql().execute(QStringList{
        QStringLiteral("CREATE TRIGGER MARK_REVERT FOR Partei AFTER DELETE AS DECLARE R INTEGER; BEGIN "
                       "R = RDB$SET_CONTEXT('USER_TRANSACTION', 'REVERTED', '1'); END"),
        QStringLiteral("CREATE TRIGGER SLOW_COMMIT ON TRANSACTION COMMIT AS DECLARE I INTEGER = 0; BEGIN "
                       "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'REVERTED') IS NOT NULL) THEN "
                       "WHILE (I < 400000000) DO I = I + 1; END")});
    database->closeSql();
    // The revert to be killed runs as a separate process, from a copy in the folder that holds the
    // start file.
    const QString program = env.programFolder() + QStringLiteral("tolvane-batch");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVANE_BATCH_PROGRAM), program));
    // The bytes are kept so that any entry added by the killed run shows up. A file that cannot be
    // opened gives an empty array, which would then differ from the journal read later.
    const QByteArray journalBefore = [] {
        QFile file(ConversionJournal().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    {
        QProcess child;
        child.start(program, {"--revert", partyText, "--config", "Demo", "--commit"});
        ASSERT_TRUE(child.waitForStarted());
        QByteArray printed;
        // The program announces the deletion before it commits, so this text shows that the commit
        // is about to begin.
        while (!printed.contains("wird gelöscht") && child.waitForReadyRead(120000))
            printed += child.readAllStandardOutput();
        ASSERT_TRUE(printed.contains("wird gelöscht")) << printed.toStdString();
        child.waitForFinished(500);
        // As with the conversion, the kill counts only if the program is still held in its commit;
        // if it has ended, the test stops here with this message.
        ASSERT_EQ(child.state(), QProcess::Running) << "the commit ended before the kill";
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(60000));
    }
    const Snapshot afterKill = snapshot();
    // Both outcomes are allowed, because the kill can hit before or after the database makes the
    // commit final. A state that is neither of the two would be a revert done in part.
    EXPECT_TRUE(afterKill == converted || afterKill == before);
    QFile journalFile(ConversionJournal().fileName());
    ASSERT_TRUE(journalFile.open(QIODevice::ReadOnly));
    // The entry for a revert is written after its commit has returned. The process was killed
    // before that, so the journal must be unchanged, whatever became of the commit.
    EXPECT_EQ(journalFile.readAll(), journalBefore);
    journalFile.close();
    // Dropped before the revert is tried again, whose commit would otherwise be held up too.
    database->sql().execute(
        QStringList{QStringLiteral("DROP TRIGGER SLOW_COMMIT"), QStringLiteral("DROP TRIGGER MARK_REVERT")});
    database->closeSql();

    // Reverting again makes sense only if the killed run saved nothing. If its commit did go
    // through, the party is gone already and the remaining steps are left out.
    if (afterKill == converted) {
        ASSERT_EQ(runBatch({"--revert", partyText, "--commit"}), batch::AllConverted) << output.toStdString();
        EXPECT_TRUE(output.contains("Die Zurücknahme wurde gespeichert.")) << output.toStdString();
        EXPECT_EQ(snapshot(), before);
        database->closeSql();
        // Taken back once: said so, nothing changes.
        EXPECT_EQ(runBatch({"--revert", partyText, "--commit"}), batch::SomeFailed);
        EXPECT_TRUE(messages.texts().join('|').contains("wurde schon zurückgenommen"))
            << messages.texts().join('|').toStdString();
        EXPECT_EQ(snapshot(), before);
        database->closeSql();
    }
}

} // namespace

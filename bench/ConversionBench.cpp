// One object-to-party conversion on the benchmark databases (1,000 and
// 100,000 objects), beside the same statements run bare through the client
// library: prepared once, parameters bound as text, no datasets.
//
// The converted object BENCHSRC has three rows in every dependent table and
// is converted into an object in the middle of the table. After every
// conversion the work is rolled back, keeping the transaction (not timed), so
// every iteration converts the same rows in a fresh transaction context.
#include "conversion/ConversionDetails.h"
#include "conversion/ConversionJournal.h"
#include "conversion/ConversionPreview.h"
#include "conversion/ConversionRevert.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXClient.h"
#include "modulebase/DatenDBConnect.h"

#include "BareClient.h"
#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

const QString Source = QStringLiteral("BENCHSRC");
const QString Door = QStringLiteral("B99");
constexpr int LfdNr = 7;

// A private copy of the benchmark database of `objects` objects with the
// object BENCHSRC and its rows added.
struct BenchDatabase
{
    explicit BenchDatabase(int objects)
    {
        QProcess create;
        create.start(QStringLiteral("bash"),
                     {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/bench-db.sh"), QString::number(objects)});
        if (!create.waitForFinished(-1) || create.exitCode() != 0)
            throw std::runtime_error("bench-db.sh failed");
        const QString cached = QString::fromLocal8Bit(create.readAllStandardOutput()).trimmed();
        path = dir.filePath(QStringLiteral("bench.fdb"));
        if (!QFile::copy(cached, path))
            throw std::runtime_error("cannot copy the benchmark database");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

        BareConnection sql(path);
        BareStatement middle(
            sql,
            QStringLiteral("SELECT FIRST 1 SKIP %1 NUMMER FROM Objekt ORDER BY NUMMER").arg(objects / 2));
        target = QString::fromLatin1(middle.run({}));
        person = BareStatement(sql, QStringLiteral("SELECT FIRST 1 ID FROM Person")).run({});
        sql.immediate("INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (GEN_ID(G$ID, 1), 'BENCHSRC', "
                      + person + ")");
        for (int i = 1; i <= 3; ++i) {
            const QByteArray n = QByteArray::number(i);
            sql.immediate(
                "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), 'BENCHSRC', 'BX" + n
                + "')");
            sql.immediate("INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), "
                          "'BENCHSRC', 'BF"
                          + n + "')");
            for (const char *table :
                 {"Emission", "Planleistung", "Mangel", "Notiz", "OLE", "Objektabrechnung",
                  "Leistungsabrechnung", "Termin", "Dokument", "Befund"})
                sql.immediate(QByteArray("INSERT INTO ") + table
                              + " (ID, OBJEKT) VALUES (GEN_ID(G$ID, 1), 'BENCHSRC')");
        }
        sql.commit();
    }

    static BenchDatabase &of(int objects)
    {
        static std::map<int, std::unique_ptr<BenchDatabase>> databases;
        auto &database = databases[objects];
        if (!database)
            database = std::make_unique<BenchDatabase>(objects);
        return *database;
    }

    QTemporaryDir dir;
    QString path;
    QString target;
    QByteArray person; // BENCHSRC's occupant
};

// The program's connection and conversion module on the benchmark database
// of state.range(0) objects.
struct BenchSession : BenchProgram
{
    explicit BenchSession(benchmark::State &state)
        : BenchSession(BenchDatabase::of(int(state.range(0))))
    {
    }

    BenchDatabase &database;

private:
    explicit BenchSession(BenchDatabase &of)
        : BenchProgram(of.path)
        , database(of)
    {
    }
};

void BM_ConvertToParty(benchmark::State &state)
{
    BenchSession session(state);
    BenchDatabase &database = session.database;
    TDMObjektAlsTolvane *module = session.module.get();
    for (auto _ : state) {
        if (!module->ConvertToParty(Source, database.target, {}, {}, Door, LfdNr).Done) {
            state.SkipWithError("conversion failed");
            break;
        }
        state.PauseTiming();
        const TConversionCounts &n = module->LastConversionCounts();
        state.counters["rows"] = n.Chimneys + n.Appliances + n.Emissions + n.PlannedServices + n.Defects
                                 + n.Notes + n.Findings + n.Documents + n.Appointments + n.AttachedFiles
                                 + n.BillingRows;
        module->Transaction->RollbackRetaining();
        state.ResumeTiming();
    }
    module->Transaction->Rollback();
}

// Undoing one conversion (back to its own savepoint), to be read beside
// BM_ConvertToParty: the conversion runs untimed, the undo is timed. A fixed
// number of iterations: the untimed conversions would otherwise run for as
// long as a second of undos needs.
void BM_UndoConversion(benchmark::State &state)
{
    BenchSession session(state);
    BenchDatabase &database = session.database;
    TDMObjektAlsTolvane *module = session.module.get();
    for (auto _ : state) {
        state.PauseTiming();
        const bool converted = module->ConvertToParty(Source, database.target, {}, {}, Door, LfdNr).Done;
        state.ResumeTiming();
        if (!converted || !module->UndoLastConversion()) {
            state.SkipWithError("conversion or undo failed");
            break;
        }
        state.PauseTiming();
        module->Transaction->RollbackRetaining();
        state.ResumeTiming();
    }
    module->Transaction->Rollback();
}

// The same statements in the same order, prepared once, through the client
// library alone.
void BM_ConvertToPartyBare(benchmark::State &state)
{
    BenchDatabase &database = BenchDatabase::of(int(state.range(0)));
    // The statements exactly as the module runs them.
    TDMDBConnect connection;
    std::unique_ptr<TDMObjektAlsTolvane> module(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    BareConnection sql(database.path);
    BareStatement quelle(sql, module->TAQuelle->SelectSQL());
    BareStatement ziel(sql, module->TAZiel->SelectSQL());
    BareStatement lock(sql, module->SPQuelleSperren->SQL());
    BareStatement genId(sql, QStringLiteral("SELECT GEN_ID(G$ID, 1) FROM RDB$DATABASE"));
    BareStatement insert(sql, module->TAWohnung->InsertSQL());
    BareStatement refresh(sql, module->TAWohnung->RefreshSQL());
    std::vector<std::unique_ptr<BareStatement>> repoint;
    for (TQXQuery *query :
         {module->SPFang, module->SPFeuerstaette, module->SPEmission, module->SPPlanleistung,
          module->SPMangel, module->SPNotiz, module->SPBefund, module->SPDokument, module->SPTermin,
          module->SPOLE, module->SPObjektabrechnung, module->SPLeistungsabrechnung})
        repoint.push_back(std::make_unique<BareStatement>(sql, query->SQL()));
    BareStatement remove(sql, module->SPQuelleLoeschen->SQL());

    const QByteArray source = Source.toLatin1();
    const QByteArray target = database.target.toLatin1();
    for (auto _ : state) {
        const QByteArray quelleId = quelle.run({{"OBJEKT", source}});
        const QByteArray zielId = ziel.run({{"OBJEKT", target}});
        sql.immediate("SAVEPOINT SPP");
        lock.run({{"ID", quelleId}});
        const QByteArray parteiId = genId.run({});
        insert.run({{"ID", parteiId},
                    {"OBJEKT", target},
                    {"WGSNR", Door.toLatin1()},
                    {"PERSON", database.person},
                    {"KUNDE", QByteArray()},
                    {"STIEGE", QByteArray()},
                    {"GESCHOSS", QByteArray()},
                    {"LFDNR", QByteArray::number(LfdNr)}});
        refresh.run({{"OBJEKT", target}, {"WGSNR", Door.toLatin1()}});
        for (auto &statement : repoint)
            statement->run({{"NUMMER", target},
                            {"ALTENUMMER", source},
                            {"PARTEIID", parteiId},
                            {"KUNDE", QByteArray()},
                            {"DATENSATZ", zielId}});
        remove.run({{"OLD_NUMMER", source}});
        state.PauseTiming();
        sql.rollbackRetaining();
        state.ResumeTiming();
    }
}

// One update of the converter window's preview: what converting BENCHSRC
// would move, rename and leave behind, read on the module's transaction.
void BM_ConversionPreview(benchmark::State &state)
{
    BenchSession session(state);
    BenchDatabase &database = session.database;
    TDMObjektAlsTolvane *module = session.module.get();
    for (auto _ : state) {
        const TConversionImpact impact = module->Preview->Read(Source, database.target, Door, LfdNr);
        if (impact.WouldFail()) {
            state.SkipWithError("the preview sees a failing conversion");
            break;
        }
        benchmark::DoNotOptimize(impact.Counts.Chimneys);
    }
    module->Transaction->Rollback();
}

// The preview's statements, prepared once, every row fetched, through the
// client library alone.
void BM_ConversionPreviewBare(benchmark::State &state)
{
    // The statements exactly as the preview runs them.
    BenchSession session(state);
    BenchDatabase &database = session.database;
    TDMObjektAlsTolvane *module = session.module.get();
    module->Preview->Read(Source, database.target, Door, LfdNr);
    BareConnection sql(database.path);
    std::vector<std::unique_ptr<BareStatement>> statements;
    for (TQXQuery *query : module->Preview->Statements())
        statements.push_back(std::make_unique<BareStatement>(sql, query->SQL()));
    module->Transaction->Rollback();
    session.module.reset();

    const QByteArray source = Source.toLatin1();
    const QByteArray target = database.target.toLatin1();
    const QByteArray quelleId =
        BareStatement(sql, QStringLiteral("SELECT ID FROM Objekt WHERE Nummer=:N")).run({{"N", source}});
    const QMap<QString, QByteArray> values{{"QUELLE", source},        {"ZIEL", target},
                                           {"ALTENUMMER", source},    {"NUMMER", target},
                                           {"TUER", Door.toLatin1()}, {"QUELLEID", quelleId}};
    for (auto _ : state) {
        for (auto &statement : statements)
            statement->fetchAll(values);
    }
}

// Checking and taking back one conversion, to be read beside
// BM_ConvertToParty: the conversion runs untimed, the check (read-only) and
// the revert are timed. A fixed number of iterations, as for the undo.
void BM_CheckAndRevertConversion(benchmark::State &state)
{
    BenchSession session(state);
    BenchDatabase &database = session.database;
    TDMObjektAlsTolvane *module = session.module.get();
    for (auto _ : state) {
        state.PauseTiming();
        const bool converted = module->ConvertToParty(Source, database.target, {}, {}, Door, LfdNr).Done;
        const TConversionDetails details = module->Recorder->Last();
        state.ResumeTiming();
        if (!converted || !module->Reverter->Check(details).Possible()
            || !module->RevertConversion(details).Done) {
            state.SkipWithError("conversion, check or revert failed");
            break;
        }
        state.PauseTiming();
        state.counters["rows"] = double(details.Rows.size());
        module->Transaction->RollbackRetaining();
        state.ResumeTiming();
    }
    module->Transaction->Rollback();
}

// Finding the entry of a conversion (and whether it was taken back) in a
// journal of state.range(0) entries; the entry sought is the oldest, so the
// whole file is read.
void BM_FindJournalEntry(benchmark::State &state)
{
    QTemporaryDir dir;
    ConversionJournal journal(dir.filePath(QStringLiteral("Umwandlungsjournal.csv")));
    const int entries = int(state.range(0));
    const QString database = QStringLiteral("server:/var/lib/firebird/3.0/data/tarvelo.fdb");
    QList<TConversionRecord> records;
    for (int i = 1; i <= entries; ++i) {
        TConversionRecord &r = records.emplace_back();
        r.Time = QDateTime(QDate(2026, 1, 2), QTime(10, 0));
        r.Database = database;
        r.Operator = QStringLiteral("MEISTER");
        r.Quelle = QStringLiteral("Q%1").arg(i);
        r.Ziel = QStringLiteral("Z%1").arg(i % 977);
        r.PartyID = 100000 + i;
        r.Tuer = QString::number(i % 40);
        r.LfdNr = i % 90;
        r.Counts.Chimneys = 2;
        r.Counts.Appliances = 2;
        r.DetailsFile = QStringLiteral("20260102-100000-0123abcd-4567.txt");
        if (i % 10 == 0)
            r.Renamed = QStringList{QStringLiteral("Rauchfang A -> 7-A")};
        if (records.size() == 10000 || i == entries) {
            if (!journal.append(records)) {
                state.SkipWithError("journal not written");
                return;
            }
            records.clear();
        }
    }
    for (auto _ : state) {
        QString error;
        const std::optional<TJournalEntry> entry = journal.find(100001, database, error);
        if (!entry) {
            state.SkipWithError("entry not found");
            break;
        }
        benchmark::DoNotOptimize(entry->Reverted);
    }
    state.counters["file_MB"] = double(QFileInfo(journal.fileName()).size()) / 1e6;
}

} // namespace

BENCHMARK(BM_ConversionPreview)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ConversionPreviewBare)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ConvertToParty)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_UndoConversion)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_ConvertToPartyBare)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_CheckAndRevertConversion)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(BM_FindJournalEntry)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

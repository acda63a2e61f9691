// tolvane-batch converting a list of 1,000 rows on the benchmark database,
// start-up included, as a trial and with the commit. Each source has the
// shape of BENCHSRC of the conversion benchmark (three rows in every
// dependent table, designations of its own), so that the time per row sits
// beside BM_ConvertToPartyBare, the bare statements of one conversion:
//     tolvane_bench --benchmark_filter='BM_Batch|BM_ConvertToParty'
// rss_growth_kb is the resident memory the run left behind; it should not
// grow with the number of rows (BM_Batch_Memory follows the heap during a
// run).
#include "app/BatchConversion.h"
#include "connection/SuiteConfiguration.h"
#include "connection/UnitAppPaths.h"
#include "options/Options.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QTextStream>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

const QString Target = QStringLiteral("BENCHZIEL");

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

// An installation whose configuration "Bench" logs in without the dialog, a
// copy of the benchmark database with `rows` sources added (BSRC1, ...) and
// the list converting them into one object.
struct BatchInstallation
{
    // `quickRows` more rows name their target as source and fail at once,
    // without a statement.
    BatchInstallation(int objects, int rows, int quickRows = 0)
    {
        const QString root = dir.path();
        prepareInstallation(root, QStringLiteral("Bench"));
        template_ = root + QStringLiteral("/template.fdb");
        database = root + QStringLiteral("/bench.fdb");
        if (!QFile::copy(benchDatabase(objects), template_))
            throw std::runtime_error("cannot copy the benchmark database");
        QFile::setPermissions(template_, QFile::ReadOwner | QFile::WriteOwner);
        addSources(rows);
        writeFile(root + QStringLiteral("/config/Tarvelo.ini"),
                  "[Einstellungen]\nDATENBANK=" + QFile::encodeName(database)
                      + "\nUSERNAME=MEISTER\nPASSWORT=bench\nROLLE=ROLLE_MEISTER\n");
        QByteArray list = "QUELLE;ZIEL;TUER;STIEGE;GESCHOSS;LFDNR\r\n";
        for (int i = 1; i <= rows; ++i)
            list += "BSRC" + QByteArray::number(i) + ';' + Target.toLatin1() + ";D" + QByteArray::number(i)
                    + ";S;1;" + QByteArray::number(i % 30000) + "\r\n";
        for (int i = 1; i <= quickRows; ++i)
            list += Target.toLatin1() + ';' + Target.toLatin1() + ";Q" + QByteArray::number(i) + ";S;1;1\r\n";
        this->list = root + QStringLiteral("/liste.csv");
        writeFile(this->list, list);
        freshDatabase();
    }
    ~BatchInstallation()
    {
        setProgramFolder(QString());
        qunsetenv("TARVELO_MACHINE_REG");
        qunsetenv("XDG_CONFIG_HOME");
    }

    void addSources(int rows)
    {
        ISC_STATUS_ARRAY status;
        isc_db_handle db = 0;
        isc_tr_handle tr = 0;
        const QByteArray dpb = QByteArray(1, char(isc_dpb_version1)) + char(isc_dpb_user_name) + char(6) + "SYSDBA";
        const QByteArray file = QFile::encodeName(template_);
        isc_attach_database(status, 0, file.constData(), &db, short(dpb.size()), dpb.constData());
        checkStatus(status);
        isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
        checkStatus(status);
        QString block = QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE K INTEGER; DECLARE N VARCHAR(10); "
            "DECLARE P INTEGER; BEGIN "
            "SELECT FIRST 1 ID FROM Person INTO :P; "
            "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (GEN_ID(G$ID, 1), '%1', :P); "
            "WHILE (I <= %2) DO BEGIN "
            "N = 'BSRC' || I; "
            "INSERT INTO Objekt (ID, NUMMER, BEWOHNER) VALUES (GEN_ID(G$ID, 1), :N, :P); "
            "K = 1; WHILE (K <= 3) DO BEGIN "
            "INSERT INTO Rauchfang (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), :N, 'BX' || :I || '-' || :K); "
            "INSERT INTO Feuerstaette (ID, OBJEKT, BEZEICHNUNG) VALUES (GEN_ID(G$ID, 1), :N, 'BF' || :I || '-' || :K); ")
                            .arg(Target)
                            .arg(rows);
        for (const char *table : {"Emission", "Planleistung", "Mangel", "Notiz", "OLE", "Objektabrechnung",
                                  "Leistungsabrechnung", "Termin", "Dokument", "Befund"})
            block += QStringLiteral("INSERT INTO %1 (ID, OBJEKT) VALUES (GEN_ID(G$ID, 1), :N); ")
                         .arg(QLatin1StringView(table));
        block += QStringLiteral("K = K + 1; END I = I + 1; END END");
        const QByteArray sql = block.toLatin1();
        isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 1, nullptr);
        checkStatus(status);
        isc_commit_transaction(status, &tr);
        checkStatus(status);
        isc_detach_database(status, &db);
    }

    void freshDatabase()
    {
        QFile::remove(database);
        if (!QFile::copy(template_, database))
            throw std::runtime_error("cannot copy the database");
        QFile::setPermissions(database, QFile::ReadOwner | QFile::WriteOwner);
    }

    QTemporaryDir dir;
    QString template_;
    QString database;
    QString list;
};

void BM_Batch(benchmark::State &state)
{
    const int objects = int(state.range(0));
    const int rows = int(state.range(1));
    const bool commit = state.range(2) != 0;
    BatchInstallation installation(objects, rows);
    batch::Arguments arguments;
    arguments.List = installation.list;
    arguments.ConfigName = QStringLiteral("Bench");
    arguments.Commit = commit;
    MessageRecorder messages;
    long growth = 0;
    for (auto _ : state) {
        if (commit) {
            state.PauseTiming();
            installation.freshDatabase();
            state.ResumeTiming();
        }
        resetStartup();
        const long before = residentKb();
        QString report;
        QTextStream out(&report);
        if (batch::run(arguments, out, nullptr) != batch::AllConverted) {
            state.SkipWithError((messages.texts().join('|') + report.left(2000)).toStdString().c_str());
            break;
        }
        growth = residentKb() - before;
    }
    state.counters["rows"] = rows;
    state.counters["per_row"] = benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate
                                                             | benchmark::Counter::kInvert);
    state.counters["rss_growth_kb"] = double(growth);
}

// Memory over a run: 1,000 conversions, then the given number of rows that
// fail at once (source equal to target), as a trial. The heap in use
// (malloc's arenas and its mapped blocks) is sampled after every row through
// the progress output; peak_heap_KiB is the highest sample above the heap
// before the run. It should not grow with the number of rows.
class HeapSampler : public QIODevice
{
public:
    HeapSampler() { open(QIODevice::WriteOnly); }
    size_t peak = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        const struct mallinfo2 info = mallinfo2();
        peak = std::max(peak, info.uordblks + info.hblkhd);
        return length;
    }
};

void BM_Batch_Memory(benchmark::State &state)
{
    const int quickRows = int(state.range(0));
    BatchInstallation installation(100000, 1000, quickRows);
    batch::Arguments arguments;
    arguments.List = installation.list;
    arguments.ConfigName = QStringLiteral("Bench");
    MessageRecorder messages;
    double peak = 0;
    for (auto _ : state) {
        resetStartup();
        const struct mallinfo2 info = mallinfo2();
        const size_t before = info.uordblks + info.hblkhd;
        HeapSampler sampler;
        QTextStream out(&sampler);
        QTextStream progress(&sampler);
        if (batch::run(arguments, out, &progress) == batch::NotStarted) {
            state.SkipWithError(messages.texts().join('|').toStdString().c_str());
            break;
        }
        peak = double(sampler.peak - std::min(before, sampler.peak)) / 1024.0;
    }
    state.counters["rows"] = 1000 + quickRows;
    state.counters["peak_heap_KiB"] = peak;
}
BENCHMARK(BM_Batch_Memory)->Arg(0)->Arg(99000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

// Arguments: objects, rows, commit.
BENCHMARK(BM_Batch)
    ->Args({1000, 1000, 0})
    ->Args({1000, 1000, 1})
    ->Args({100000, 1000, 0})
    ->Args({100000, 1000, 1})
    ->Args({100000, 250, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

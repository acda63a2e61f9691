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
#include <QTemporaryDir>
#include <QTextStream>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace {

long residentKb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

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
    state.counters["per_row"] =
        benchmark::Counter(rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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

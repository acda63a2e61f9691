// tolvane-batch converting a list of 1,000 rows on the benchmark database,
// start-up included, as a trial and with the commit. Each source has the
// shape of BENCHSRC of the conversion benchmark (three rows in every
// dependent table, designations of its own), so that the time per row sits
// beside BM_ConvertToPartyBare, the bare statements of one conversion:
//     tolvane_bench --benchmark_filter='BM_Batch|BM_ConvertToParty'
// rss_growth_kb is the resident memory the run left behind; it should not
// grow with the number of rows (BM_Batch_Memory follows the memory during a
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

// Memory over a run on the 100,000-object database: the given number of
// conversions, then the given number of rows that fail at once (source equal
// to target), as a trial or with the commit. The heap in use (malloc's arenas
// and its mapped blocks) is sampled after every row through the progress
// output, the resident memory after every 256th; peak_heap_KiB and
// peak_rss_KiB are the highest samples above the state before the run. Neither
// should grow with the number of rows, converted or failed.
class MemorySampler : public QIODevice
{
public:
    MemorySampler() { open(QIODevice::WriteOnly); }
    size_t peakHeap = 0;
    long peakResident = 0;

    static size_t heap()
    {
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        peakHeap = std::max(peakHeap, heap());
        if (++m_writes % 256 == 0)
            peakResident = std::max(peakResident, residentKb());
        return length;
    }

private:
    long m_writes = 0;
};

void BM_Batch_Memory(benchmark::State &state)
{
    const int conversions = int(state.range(0));
    const int quickRows = int(state.range(1));
    BatchInstallation installation(100000, conversions, quickRows);
    batch::Arguments arguments;
    arguments.List = installation.list;
    arguments.ConfigName = QStringLiteral("Bench");
    arguments.Commit = state.range(2) != 0;
    MessageRecorder messages;
    for (auto _ : state) {
        resetStartup();
        const size_t heapBefore = MemorySampler::heap();
        const long residentBefore = residentKb();
        MemorySampler sampler;
        QTextStream out(&sampler);
        QTextStream progress(&sampler);
        if (batch::run(arguments, out, &progress) == batch::NotStarted) {
            state.SkipWithError(messages.texts().join('|').toStdString().c_str());
            break;
        }
        state.counters["peak_heap_KiB"] =
            double(sampler.peakHeap - std::min(heapBefore, sampler.peakHeap)) / 1024.0;
        state.counters["peak_rss_KiB"] = double(std::max(0L, sampler.peakResident - residentBefore));
    }
    state.counters["rows"] = conversions + quickRows;
}
// Arguments: conversions, rows failing at once, commit.
BENCHMARK(BM_Batch_Memory)
    ->Args({1000, 0, 0})
    ->Args({1000, 99000, 0})
    ->Args({4000, 0, 0})
    ->Args({16000, 0, 0})
    ->Args({1000, 0, 1})
    ->Args({4000, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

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

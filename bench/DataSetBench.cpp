// Opening the source list of the converter window (LoadToMem, 100,000
// objects) as the conversion module has it, beside a bare fetch of the same
// statement through the client library into memory, and type-ahead lookups
// on the open list.
//
// Memory: the counter held_MiB is the heap in use after the rows are in
// memory minus before (malloc's own count), for both sides.
#include "BenchSupport.h"
#include "db/QXDataSet.h"

#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using Program = BenchProgram;

QByteArray sourceListSql()
{
    static const QByteArray sql = Program().module->TAQuellListe->SelectSQL().toLatin1();
    return sql;
}

// The reference: prepare, execute and fetch through the client library, each
// row's values copied into one byte block per row (fetchRows).
void BM_SourceList_BareFetch(benchmark::State &state)
{
    const QByteArray path = benchDatabase(100000).toLocal8Bit();
    const QByteArray sql = sourceListSql();
    double held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        ISC_STATUS_ARRAY st;
        isc_db_handle db = 0;
        const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
        isc_attach_database(st, 0, path.constData(), &db, sizeof dpb, dpb);
        checkStatus(st);
        isc_tr_handle tr = 0;
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                                   isc_tpb_read_committed};
        isc_start_transaction(st, &tr, 1, &db, static_cast<short>(sizeof tpb), tpb);
        checkStatus(st);
        std::vector<std::unique_ptr<char[]>> rows = fetchRows(db, tr, sql);
        held = static_cast<double>(heapInUse() - before);
        state.counters["rows"] = static_cast<double>(rows.size());
        rows.clear();
        isc_commit_transaction(st, &tr);
        isc_detach_database(st, &db);
    }
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
}
BENCHMARK(BM_SourceList_BareFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The conversion module's source list opened (LoadToMem, its fields and
// calculated house number).
void BM_SourceList_LoadToMem(benchmark::State &state)
{
    double held = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        Program program;
        TQXDataSet &list = *program.module->TAQuellListe;
        list.Open();
        held = static_cast<double>(heapInUse() - before);
        state.counters["rows"] = list.RecordCount();
        state.counters["cache_MiB"] = static_cast<double>(list.cacheBytes()) / (1024.0 * 1024.0);
    }
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
}
BENCHMARK(BM_SourceList_LoadToMem)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Type-ahead on the open list: case-insensitive partial keys of one to four
// characters taken from real rows, one Locate per keystroke. The program is
// the benchmark's own: none stays behind for the benchmarks after it.
void locateTypeAhead(benchmark::State &state, const QString &fieldName)
{
    Program program;
    TQXDataSet &list = *program.module->TAQuellListe;
    list.Open();
    TQXField *field = list.FieldByName(fieldName);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> pick(0, list.RecordCount() - 1);
    QStringList keys;
    while (keys.size() < 4000) {
        list.SetRecNo(pick(random));
        const QString text = field->AsString();
        for (int n = 1; n <= 4 && n <= text.size(); ++n)
            keys << text.left(n).toLower();
    }
    list.First();
    list.Locate(fieldName, keys.first(), loCaseInsensitive | loPartialKey); // builds the index
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(list.Locate(fieldName, keys[i], loCaseInsensitive | loPartialKey));
        i = (i + 1) % keys.size();
    }
}

void BM_Locate_TypeAhead_NUMMER(benchmark::State &state) { locateTypeAhead(state, QStringLiteral("NUMMER")); }
void BM_Locate_TypeAhead_NAME1(benchmark::State &state) { locateTypeAhead(state, QStringLiteral("NAME1")); }
BENCHMARK(BM_Locate_TypeAhead_NUMMER)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Locate_TypeAhead_NAME1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

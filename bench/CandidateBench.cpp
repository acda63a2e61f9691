// The candidate search on the 100,000-object benchmark database, beside a
// bare fetch of the same columns through the client library (every object
// with its occupant's street, place and house number, and every party's
// object and door), each row kept in memory.
//
// Memory: held_MiB is the heap in use at the largest point of the work
// (sampled after every step of 2,000 rows for the search) minus before, the
// attachment made and its cache warmed beforehand on both sides. The search
// also reports how well it finds what the generator planted (DEMO_KANDIDAT):
// precision, recall, near misses proposed with a door.
#include "../tests/support/CandidateQuality.h"
#include "BenchSupport.h"
#include "conversion/CandidateFinder.h"
#include "db/QXQuery.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <vector>

namespace {

const QByteArray addressSql("SELECT O.ID, O.Nummer, P.HNR, P.HNRTXT, Ad.Strasse, Ort.PLZ, Ort.Ort\n"
                            "FROM Objekt O\n"
                            "JOIN Person P ON P.ID = O.Bewohner\n"
                            "JOIN Adresse Ad ON Ad.ID = P.Adresse\n"
                            "JOIN Ort ON Ort.ID = Ad.Ort");
const QByteArray partySql("SELECT Objekt, WgsNr FROM PARTEI");
// The statements the search runs: the addresses with their place, the
// objects with their occupant's house number and address, the parties.
const QByteArray searchSql[] = {
    "SELECT Ad.ID, Ad.Strasse, O.PLZ, O.Ort FROM Adresse Ad JOIN Ort O ON O.ID = Ad.Ort",
    "SELECT O.ID, O.Nummer, P.HNR, P.HNRTXT, P.Adresse\n"
    "FROM Objekt O\n"
    "JOIN Person P ON P.ID = O.Bewohner\n"
    "WHERE P.Adresse IS NOT NULL",
    partySql};

// An attachment with a transaction for the references.
struct BareAttachment
{
    BareAttachment()
    {
        const QByteArray path = benchDatabase(100000).toLocal8Bit();
        const char dpb[] = {isc_dpb_version1, isc_dpb_user_name, 6, 'S', 'Y', 'S', 'D', 'B', 'A'};
        isc_attach_database(st, 0, path.constData(), &db, sizeof dpb, dpb);
        checkStatus(st);
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                                   isc_tpb_read_committed};
        isc_start_transaction(st, &tr, 1, &db, static_cast<short>(sizeof tpb), tpb);
        checkStatus(st);
    }
    ~BareAttachment()
    {
        isc_commit_transaction(st, &tr);
        isc_detach_database(st, &db);
    }
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

void BM_CandidateSearch_BareFetch(benchmark::State &state)
{
    BareAttachment a;
    fetchRows(a.db, a.tr, addressSql);
    fetchRows(a.db, a.tr, partySql);
    double held = 0;
    double addressHeld = 0;
    for (auto _ : state) {
        const size_t before = heapInUse();
        std::vector<std::unique_ptr<char[]>> addresses = fetchRows(a.db, a.tr, addressSql);
        addressHeld = double(heapInUse() - before);
        std::vector<std::unique_ptr<char[]>> parties = fetchRows(a.db, a.tr, partySql);
        held = double(heapInUse() - before);
        state.counters["rows"] = double(addresses.size() + parties.size());
    }
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["address_MiB"] = addressHeld / (1024.0 * 1024.0);
}
BENCHMARK(BM_CandidateSearch_BareFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The search's own statements, bare.
void BM_CandidateSearch_BareStatements(benchmark::State &state)
{
    BareAttachment a;
    for (const QByteArray &sql : searchSql)
        fetchRows(a.db, a.tr, sql);
    for (auto _ : state) {
        size_t rows = 0;
        for (const QByteArray &sql : searchSql)
            rows += fetchRows(a.db, a.tr, sql).size();
        state.counters["rows"] = double(rows);
    }
}
BENCHMARK(BM_CandidateSearch_BareStatements)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_CandidateSearch(benchmark::State &state)
{
    BenchProgram program;
    TQXTransaction *transaction = program.module->Transaction;
    QList<QStringList> truth;
    {
        TQXQuery query;
        query.SetTransaction(transaction);
        query.SetOptions(TQXQuery::qoStartTransaction);
        query.SetSQL(QStringLiteral("SELECT QUELLE, ZIEL, TUER, STIEGE, GESCHOSS, FALL FROM DEMO_KANDIDAT"));
        for (query.ExecQuery(); !query.Eof(); query.Next()) {
            QStringList row;
            for (int i = 0; i < 6; ++i)
                row << (query.Fields(i).IsNull() ? QString() : query.Fields(i).AsString());
            truth << row;
        }
        query.Close();
    }
    CandidateSearch::find(transaction);
    double held = 0;
    double longestStep = 0;
    QList<TCandidate> found;
    for (auto _ : state) {
        const size_t before = heapInUse();
        size_t peak = before;
        CandidateSearch search(transaction);
        // In the window's steps of 2,000 rows: the longest is how long the
        // converter window waits at most.
        for (bool done = false; !done;) {
            QElapsedTimer clock;
            clock.start();
            done = search.step(2000);
            longestStep = std::max(longestStep, double(clock.nsecsElapsed()) / 1e6);
            peak = std::max(peak, heapInUse());
        }
        held = double(peak - before);
        found = search.result();
    }
    state.counters["longest_step_ms"] = longestStep;
    const CandidateQuality q = measureCandidates(found, truth);
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["proposals"] = q.proposals;
    state.counters["planted"] = q.planted;
    state.counters["precision"] = q.precision();
    state.counters["recall"] = q.recall();
    state.counters["near_with_door"] = q.nearWithDoor;
    std::cerr << q.table().toStdString() << std::endl;
    transaction->Rollback();
}
BENCHMARK(BM_CandidateSearch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

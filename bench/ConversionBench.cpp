// One object-to-party conversion on the benchmark databases (1,000 and
// 100,000 objects), beside the same statements run bare through the client
// library: prepared once, parameters bound as text, no datasets.
//
// The converted object BENCHSRC has three rows in every dependent table and
// is converted into an object in the middle of the table. After every
// conversion the work is rolled back, keeping the transaction (not timed), so
// every iteration converts the same rows in a fresh transaction context.
#include "connection/DatenDBConnect.h"
#include "conversion/ConversionPreview.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXClient.h"

#include "BenchSupport.h"

#include <QDir>
#include <QFile>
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

void check(const ISC_STATUS *status, const char *what)
{
    if (status[0] == 1 && status[1] != 0) {
        char text[512];
        const ISC_STATUS *vector = status;
        QByteArray message(what);
        while (fb_interpret(text, sizeof text, &vector) > 0)
            message += QByteArray(": ") + text;
        throw std::runtime_error(message.toStdString());
    }
}

// An attachment of its own with one transaction, for the bare reference and
// for preparing the data.
class BareConnection
{
public:
    explicit BareConnection(const QString &path)
    {
        ISC_STATUS_ARRAY status;
        const QByteArray user("SYSDBA");
        QByteArray dpb;
        dpb.append(char(isc_dpb_version1));
        dpb.append(char(isc_dpb_user_name)).append(char(user.size())).append(user);
        dpb.append(char(isc_dpb_sql_dialect)).append(char(4)).append("\1\0\0\0", 4);
        const QByteArray file = QFile::encodeName(path);
        isc_attach_database(status, 0, file.constData(), &db, short(dpb.size()), dpb.constData());
        check(status, "attach");
        start();
    }
    ~BareConnection()
    {
        ISC_STATUS_ARRAY status;
        if (tr)
            isc_rollback_transaction(status, &tr);
        isc_detach_database(status, &db);
    }

    void start()
    {
        static char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                             isc_tpb_read_committed};
        ISC_STATUS_ARRAY status;
        isc_start_transaction(status, &tr, 1, &db, short(sizeof tpb), tpb);
        check(status, "start");
    }
    void commit()
    {
        ISC_STATUS_ARRAY status;
        isc_commit_transaction(status, &tr);
        check(status, "commit");
        start();
    }
    void rollbackRetaining()
    {
        ISC_STATUS_ARRAY status;
        isc_rollback_retaining(status, &tr);
        check(status, "rollback retaining");
    }
    void immediate(const QByteArray &sql)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_execute_immediate(status, &db, &tr, 0, sql.constData(), 1, nullptr);
        check(status, sql.constData());
    }

    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
};

// A statement prepared once; parameters go in as text, columns come out as
// text (the server converts both).
class BareStatement
{
public:
    BareStatement(BareConnection &connection, const QString &sql)
        : m_connection(connection)
    {
        const qx::ParsedSql parsed = qx::parseParams(sql);
        m_names = parsed.names;
        ISC_STATUS_ARRAY status;
        isc_dsql_allocate_statement(status, &connection.db, &m_handle);
        check(status, "allocate");
        m_out = makeDa(1);
        isc_dsql_prepare(status, &connection.tr, &m_handle, 0, parsed.sql.constData(), 1, out());
        check(status, parsed.sql.constData());
        if (out()->sqld > out()->sqln) {
            m_out = makeDa(out()->sqld);
            isc_dsql_describe(status, &m_handle, 1, out());
            check(status, "describe");
        }
        for (int i = 0; i < out()->sqld; ++i) {
            XSQLVAR &var = out()->sqlvar[i];
            var.sqltype = SQL_VARYING + 1;
            var.sqllen = std::max<short>(var.sqllen, 64);
        }
        m_outBuffers.resize(out()->sqld);
        m_outInd.resize(out()->sqld);
        for (int i = 0; i < out()->sqld; ++i) {
            m_outBuffers[i].resize(out()->sqlvar[i].sqllen + 2);
            out()->sqlvar[i].sqldata = m_outBuffers[i].data();
            out()->sqlvar[i].sqlind = &m_outInd[i];
        }
        m_in = makeDa(std::max<int>(1, m_names.size()));
        isc_dsql_describe_bind(status, &m_handle, 1, in());
        check(status, "describe bind");
        m_inBuffers.resize(m_names.size());
        m_inInd.resize(m_names.size());
    }
    ~BareStatement()
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &m_handle, DSQL_drop);
    }

    // Runs the statement with the named values; a select returns its first
    // column of its first row.
    QByteArray run(const QMap<QString, QByteArray> &values, bool firstRowOnly = true)
    {
        for (int i = 0; i < m_names.size(); ++i) {
            XSQLVAR &var = in()->sqlvar[i];
            m_inBuffers[i] = values.value(m_names[i]);
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = short(m_inBuffers[i].size());
            var.sqldata = m_inBuffers[i].data();
            m_inInd[i] = values.value(m_names[i]).isNull() ? -1 : 0;
            var.sqlind = &m_inInd[i];
        }
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &m_connection.tr, &m_handle, 1, m_names.isEmpty() ? nullptr : in());
        check(status, "execute");
        QByteArray first;
        if (out()->sqld > 0 && firstRowOnly) {
            if (isc_dsql_fetch(status, &m_handle, 1, out()) == 0 && m_outInd[0] >= 0) {
                const auto *varying = reinterpret_cast<const PARAMVARY *>(m_outBuffers[0].data());
                first =
                    QByteArray(reinterpret_cast<const char *>(varying->vary_string), varying->vary_length);
            }
            isc_dsql_free_statement(status, &m_handle, DSQL_close);
        }
        return first;
    }

    // Runs a select with the named values and fetches every row; their number.
    int fetchAll(const QMap<QString, QByteArray> &values)
    {
        run(values, false);
        int rows = 0;
        ISC_STATUS_ARRAY status;
        while (isc_dsql_fetch(status, &m_handle, 1, out()) == 0)
            ++rows;
        isc_dsql_free_statement(status, &m_handle, DSQL_close);
        return rows;
    }

private:
    static std::unique_ptr<char[]> makeDa(int n)
    {
        auto da = std::make_unique<char[]>(XSQLDA_LENGTH(n));
        std::fill_n(da.get(), XSQLDA_LENGTH(n), 0);
        auto *x = reinterpret_cast<XSQLDA *>(da.get());
        x->version = SQLDA_VERSION1;
        x->sqln = short(n);
        return da;
    }
    XSQLDA *in() { return reinterpret_cast<XSQLDA *>(m_in.get()); }
    XSQLDA *out() { return reinterpret_cast<XSQLDA *>(m_out.get()); }

    BareConnection &m_connection;
    isc_stmt_handle m_handle = 0;
    QStringList m_names;
    std::unique_ptr<char[]> m_in, m_out;
    std::vector<QByteArray> m_inBuffers;
    std::vector<short> m_inInd;
    std::vector<QByteArray> m_outBuffers;
    std::vector<short> m_outInd;
};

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
        if (!module->ConvertToParty(Source, database.target, {}, {}, Door, LfdNr)) {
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
        const bool converted = module->ConvertToParty(Source, database.target, {}, {}, Door, LfdNr);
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
    for (auto _ : state) {
        const QByteArray quelleId = statements[0]->run({{"OBJEKT", source}});
        statements[1]->run({{"OBJEKT", target}});
        for (std::size_t i = 2; i < statements.size(); ++i)
            statements[i]->fetchAll({{"ALTENUMMER", source},
                                     {"NUMMER", target},
                                     {"TUER", Door.toLatin1()},
                                     {"QUELLEID", quelleId}});
    }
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

// The whole connection start-up of the main data module on the demo database
// (configuration lookup, service-account connection with the user list and
// the role, the login, the options, the VAT rate, the shutdown), beside the
// same two attaches and the same statements done bare through the client
// library; the program up to its converter window, in this process and as a
// process of its own; the window's lists on 100,000 objects beside a bare
// fetch of the same two statements.
//     tolvane_bench --benchmark_filter='BM_Startup|BM_Window'
// Counters: shown_ms is the time to the converter window shown, loaded_ms to
// its lists read whole (the entry panel usable).
#include "app/ContainerTolvane.h"
#include "connection/Daten.h"
#include "connection/LoginPrompt.h"
#include "connection/UnitAppPaths.h"
#include "controls/Application.h"
#include "controls/QXEditComponents.h"
#include "controls/QXLookupComponents.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "db/QXDataSet.h"
#include "forms/FormKonverter.h"
#include "options/Options.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include "BenchSupport.h"
#include "ConverterControls.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

QString demoDatabase()
{
    static const QString path = benchDatabase(300);
    return path;
}

// An installation as the demo has it: start file, machine and user hives, the
// configuration file without a password (so the login dialog is asked) and
// the service account.
struct Installation
{
    explicit Installation(const QString &database = demoDatabase())
    {
        const QString root = dir.path();
        prepareInstallation(root, QStringLiteral("Demo"));
        writeFile(
            root + QStringLiteral("/config/Tarvelo.ini"),
            "[Einstellungen]\nDATENBANK=" + database.toLocal8Bit()
                + "\nUSERNAME=MEISTER\nPASSWORT=\nROLLE=ROLLE_MEISTER\nSERIENBRIEFE=/b/\nSTEUERDATEI=/b/s.rtf\n"
                  "[MENU-Rechnung]\nA\nB\n");
        writeFile(root + QStringLiteral("/home/tarvelo/service-account.ini"),
                  "[ServiceAccount]\nUser=TVLOGIN\nPassword=bench\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        setLoginPrompt([this](const LoginRequest &request) {
            listedUsers = static_cast<int>(request.users.size());
            return std::optional<LoginAnswer>(LoginAnswer{QStringLiteral("MEISTER"), QStringLiteral("pw")});
        });
    }
    ~Installation()
    {
        setLoginPrompt({});
        setProgramFolder(QString());
        qunsetenv("TARVELO_MACHINE_REG");
        qunsetenv("XDG_CONFIG_HOME");
    }
    QTemporaryDir dir;
    int listedUsers = 0; // in the login dialog's list, through the service account
};

void BM_Startup_Program(benchmark::State &state)
{
    Installation installation;
    for (auto _ : state) {
        resetStartup();
        std::unique_ptr<TDM> dm(TDMDBBasis::Create<TDM>());
        if (!dm->DB->Connected())
            throw std::runtime_error("start-up failed");
        dm->Shutdown();
    }
    state.counters["users"] = installation.listedUsers;
    state.counters["options"] = OptionsLoaded ? 1 : 0;
}
BENCHMARK(BM_Startup_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Hears the first paint of a window.
class FirstPaint : public QObject
{
public:
    explicit FirstPaint(std::function<void()> seen)
        : m_seen(std::move(seen))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_seen)
            std::exchange(m_seen, nullptr)();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_seen;
};

// The program as a clerk starts it, in this process: controller, modules,
// login, the converter window shown, its lists read whole; end() is the end
// of the program. `report` (when given) hears "shown" at the window's first
// paint and "loaded" when its lists are read.
struct RunningProgram
{
    explicit RunningProgram(const std::function<void(const char *)> &report = {})
    {
        controller = application.create<TCTTolvane>();
        controller->Start();
        if (!FOKonverter)
            throw std::runtime_error("start-up failed");
        FirstPaint firstPaint([&] {
            if (report)
                report("shown");
        });
        FOKonverter->installEventFilter(&firstPaint);
        FOKonverter->show();
        while (FOKonverter->ListsLoading())
            QApplication::processEvents();
        FOKonverter->removeEventFilter(&firstPaint);
        if (FOKonverter->Module()->TAQuellListe->IsEmpty())
            throw std::runtime_error("no lists");
        if (report)
            report("loaded");
    }
    void end()
    {
        controller->Shutdown();
        application.freeAll();
    }
    TFOKonverter &window() { return *FOKonverter; }

    Application application;
    TCTTolvane *controller = nullptr;
};

// Arguments: objects.
void BM_Startup_Window(benchmark::State &state)
{
    Installation installation(benchDatabase(int(state.range(0))));
    double shown = 0, loaded = 0;
    for (auto _ : state) {
        resetStartup();
        QElapsedTimer clock;
        clock.start();
        RunningProgram program([&](const char *what) {
            (qstrcmp(what, "shown") == 0 ? shown : loaded) += clock.nsecsElapsed() / 1e6;
        });
        program.end();
    }
    state.counters["shown_ms"] = benchmark::Counter(shown, benchmark::Counter::kAvgIterations);
    state.counters["loaded_ms"] = benchmark::Counter(loaded, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Startup_Window)
    ->Arg(300)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// From the process start on: this benchmark program started once more as the
// program (windowProcessMain), timed from here until it says that its window
// is shown and that its lists are read. The child makes its own small
// installation (five small files) first.
void BM_Startup_Process(benchmark::State &state)
{
    double shown = 0, loaded = 0;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TOLVANE_BENCH_PROGRAM"), benchDatabase(int(state.range(0))));
        child.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        child.start(QCoreApplication::applicationFilePath(), {});
        QByteArray said;
        while (!said.contains("loaded") && child.waitForReadyRead(60000)) {
            said += child.readAllStandardOutput();
            if (said.contains("shown") && shown == 0)
                shown = clock.nsecsElapsed() / 1e6;
        }
        loaded = clock.nsecsElapsed() / 1e6;
        // What the platform says on standard error (no XDG_RUNTIME_DIR, no
        // session bus) is no failure; the program's exit status and its
        // "loaded" are. The end of standard error says why it failed.
        if (!child.waitForFinished(60000) || child.exitCode() != 0 || !said.contains("loaded")) {
            const QByteArray why = "the program ended with " + QByteArray::number(child.exitCode()) + ": "
                                   + child.readAllStandardError().right(2000);
            state.SkipWithError(why.constData());
            break;
        }
        state.counters["shown_ms"] = shown;
        state.counters["loaded_ms"] = loaded;
        shown = 0;
    }
}
BENCHMARK(BM_Startup_Process)
    ->Arg(300)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// --- the reference, bare through the client library

isc_db_handle attach(const QByteArray &path, const QByteArray &user, const QByteArray &password,
                     const QByteArray &role)
{
    QByteArray dpb(1, char(isc_dpb_version1));
    const auto add = [&](char tag, const QByteArray &value) {
        dpb += tag;
        dpb += char(value.size());
        dpb += value;
    };
    add(char(isc_dpb_user_name), user);
    add(char(isc_dpb_password), password);
    if (!role.isEmpty())
        add(char(isc_dpb_sql_role_name), role);
    add(char(isc_dpb_sql_dialect), QByteArray(1, char(1)));
    ISC_STATUS_ARRAY st;
    isc_db_handle db = 0;
    isc_attach_database(st, 0, path.constData(), &db, static_cast<short>(dpb.size()), dpb.constData());
    checkStatus(st);
    return db;
}

isc_tr_handle startTransaction(isc_db_handle &db)
{
    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_rec_version,
                               isc_tpb_read_committed};
    ISC_STATUS_ARRAY st;
    isc_tr_handle tr = 0;
    isc_start_transaction(st, &tr, 1, &db, static_cast<short>(sizeof tpb), tpb);
    checkStatus(st);
    return tr;
}

// Prepares and runs a select (with one text parameter when given) and reads
// every row; returns the rows read.
int select(isc_db_handle &db, isc_tr_handle &tr, const char *sql, const QByteArray *parameter = nullptr)
{
    ISC_STATUS_ARRAY st;
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(st, &db, &stmt);
    checkStatus(st);
    std::unique_ptr<char[]> outMem(new char[XSQLDA_LENGTH(8)]());
    auto *out = reinterpret_cast<XSQLDA *>(outMem.get());
    out->version = SQLDA_VERSION1;
    out->sqln = 8;
    isc_dsql_prepare(st, &tr, &stmt, 0, sql, 1, out);
    checkStatus(st);
    std::vector<std::vector<char>> buffers(out->sqld);
    std::vector<short> ind(out->sqld);
    for (int i = 0; i < out->sqld; ++i) {
        buffers[i].resize(out->sqlvar[i].sqllen + 2);
        out->sqlvar[i].sqldata = buffers[i].data();
        out->sqlvar[i].sqlind = &ind[i];
    }
    std::unique_ptr<char[]> inMem(new char[XSQLDA_LENGTH(1)]());
    auto *in = reinterpret_cast<XSQLDA *>(inMem.get());
    in->version = SQLDA_VERSION1;
    in->sqln = 1;
    short nullFlag = 0;
    if (parameter) {
        in->sqld = 1;
        in->sqlvar[0].sqltype = SQL_TEXT + 1;
        in->sqlvar[0].sqllen = static_cast<short>(parameter->size());
        in->sqlvar[0].sqldata = const_cast<char *>(parameter->constData());
        in->sqlvar[0].sqlind = &nullFlag;
    }
    isc_dsql_execute(st, &tr, &stmt, 1, parameter ? in : nullptr);
    checkStatus(st);
    int rows = 0;
    while (isc_dsql_fetch(st, &stmt, 1, out) == 0)
        ++rows;
    isc_dsql_free_statement(st, &stmt, DSQL_drop);
    return rows;
}

void BM_Startup_BareReference(benchmark::State &state)
{
    const QByteArray path = demoDatabase().toLocal8Bit();
    const QByteArray user = "MEISTER";
    for (auto _ : state) {
        ISC_STATUS_ARRAY st;
        isc_db_handle service = attach(path, "TVLOGIN", "bench", {});
        isc_tr_handle serviceTr = startTransaction(service);
        select(service, serviceTr, "SELECT NAME, Sachbearbeiter FROM DBUSER");
        select(service, serviceTr, "SELECT ROLLE FROM DBUSER WHERE NAME=?", &user);
        isc_commit_transaction(st, &serviceTr);
        isc_detach_database(st, &service);

        isc_db_handle db = attach(path, user, "pw", "ROLLE_MEISTER");
        isc_tr_handle tr = startTransaction(db);
        select(db, tr, "SELECT RDB$DATABASE.RDB$RELATION_ID FROM RDB$DATABASE D");
        const int options = select(db, tr, "SELECT * FROM OPTIONS");
        select(db, tr, "SELECT Ust_Proz FROM KontoName WHERE ID=150");
        isc_rollback_transaction(st, &tr);
        isc_detach_database(st, &db);
        state.counters["rows"] = options;
    }
}
BENCHMARK(BM_Startup_BareReference)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The window's two lists on 100,000 objects read again (as after discarded
// work) until the entry panel is usable, beside the same two statements
// fetched bare (each row's values copied into one block per row) on an open
// attachment.
void BM_Window_Lists(benchmark::State &state)
{
    Installation installation(benchDatabase(100000));
    resetStartup();
    RunningProgram program;
    TDMObjektAlsTolvane *module = program.window().Module();
    for (auto _ : state) {
        module->TAQuellListe->Close();
        module->TAZielListe->Close();
        program.window().OpenLists();
        while (program.window().ListsLoading())
            QApplication::processEvents();
    }
    state.counters["rows"] = module->TAQuellListe->RecordCount() + module->TAZielListe->RecordCount();
    program.end();
}
BENCHMARK(BM_Window_Lists)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// One conversion through the window on 100,000 objects: the OK button
// clicked with source, target and door filled in, until the lists show the
// result; beside the same conversions done by the conversion module alone.
// The sources are those of the batch benchmark (BSRC1, ...), added to a copy
// of the database; both sides roll back at the end.
const int windowConversions = 200;

void BM_Window_Convert(benchmark::State &state)
{
    BatchInstallation installation(100000, windowConversions);
    resetStartup();
    MessageRecorder messages;
    RunningProgram program;
    TFOKonverter &window = program.window();
    const ConverterControls ui(&window);
    TDMObjektAlsTolvane *module = window.Module();
    module->TAZielListe->Locate(QStringLiteral("NUMMER"), BatchInstallation::Target, 0);
    int i = 1;
    for (auto _ : state) {
        state.PauseTiming();
        const QString source = QStringLiteral("BSRC%1").arg(i);
        module->TAQuellListe->Locate(QStringLiteral("NUMMER"), source, 0);
        ui.EDVonObj->SetText(source);
        ui.EDZielObjekt->SetText(BatchInstallation::Target);
        ui.EDTuer->setText(QStringLiteral("W%1").arg(i));
        ui.EDLfdNr->setText(QStringLiteral("1"));
        ++i;
        state.ResumeTiming();
        ui.BtnOk->click();
        QApplication::processEvents();
    }
    if (!messages.messages().isEmpty())
        state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
    state.counters["sources_left"] = module->TAQuellListe->RecordCount();
    module->Transaction->Rollback();
    program.end();
}
BENCHMARK(BM_Window_Convert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(windowConversions);

void BM_Window_Convert_ModuleOnly(benchmark::State &state)
{
    BatchInstallation installation(100000, windowConversions);
    MessageRecorder messages;
    BenchProgram program(installation.database);
    int i = 1;
    for (auto _ : state) {
        program.module->ConvertToParty(QStringLiteral("BSRC%1").arg(i), BatchInstallation::Target, {}, {},
                                       QStringLiteral("W%1").arg(i), 1);
        ++i;
    }
    if (!messages.messages().isEmpty())
        state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
    program.module->TAWohnung->Close();
    program.module->Transaction->Rollback();
}
BENCHMARK(BM_Window_Convert_ModuleOnly)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(windowConversions);

void BM_Window_Lists_BareFetch(benchmark::State &state)
{
    QByteArray sources, targets;
    {
        BenchProgram program;
        sources = program.module->TAQuellListe->SelectSQL().toLatin1();
        targets = program.module->TAZielListe->SelectSQL().toLatin1();
    }
    const QByteArray path = benchDatabase(100000).toLocal8Bit();
    isc_db_handle db = attach(path, "SYSDBA", {}, {});
    int rows = 0;
    for (auto _ : state) {
        isc_tr_handle tr = startTransaction(db);
        rows = int(fetchRows(db, tr, sources).size() + fetchRows(db, tr, targets).size());
        ISC_STATUS_ARRAY st;
        isc_commit_transaction(st, &tr);
    }
    state.counters["rows"] = rows;
    ISC_STATUS_ARRAY st;
    isc_detach_database(st, &db);
}
BENCHMARK(BM_Window_Lists_BareFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

// The child of BM_Startup_Process: the program on `database`, saying "shown"
// and "loaded" on standard output as they come.
int windowProcessMain(const QString &database)
{
    Installation installation(database);
    RunningProgram program([](const char *what) {
        std::printf("%s\n", what);
        std::fflush(stdout);
    });
    program.end();
    return 0;
}

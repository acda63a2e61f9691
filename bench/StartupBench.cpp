// The whole connection start-up of the main data module on the demo database
// (configuration lookup, service-account connection with the user list and
// the role, the login, the options, the VAT rate, the shutdown), beside the
// same two attaches and the same statements done bare through the client
// library.
#include "app/ContainerTolvane.h"
#include "connection/Daten.h"
#include "db/QXDataSet.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "forms/FormKonverter.h"
#include "controls/Application.h"
#include "connection/LoginPrompt.h"
#include "connection/UnitAppPaths.h"
#include "options/Options.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include "BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <ibase.h>

#include <memory>
#include <stdexcept>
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
    Installation()
    {
        const QString root = dir.path();
        prepareInstallation(root, QStringLiteral("Demo"));
        writeFile(root + QStringLiteral("/config/Tarvelo.ini"),
                  "[Einstellungen]\nDATENBANK=" + demoDatabase().toLocal8Bit()
                      + "\nUSERNAME=MEISTER\nPASSWORT=\nROLLE=ROLLE_MEISTER\nSERIENBRIEFE=/b/\nSTEUERDATEI=/b/s.rtf\n"
                        "[MENU-Rechnung]\nA\nB\n");
        writeFile(root + QStringLiteral("/home/tarvelo/service-account.ini"),
                  "[ServiceAccount]\nUser=TVLOGIN\nPassword=bench\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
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
        RegistryBase.clear();
        IniFileName.clear();
        ConfigName.clear();
        ClearOptions();
        std::unique_ptr<TDM> dm(TDMDBBasis::Create<TDM>());
        if (!dm->DB->Connected())
            throw std::runtime_error("start-up failed");
        dm->Shutdown();
    }
    state.counters["users"] = installation.listedUsers;
    state.counters["options"] = OptionsLoaded ? 1 : 0;
}
BENCHMARK(BM_Startup_Program)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The program as a clerk starts it: controller, modules, login, the converter
// window shown with its lists filled, then the end of the program.
void BM_Startup_Window(benchmark::State &state)
{
    Installation installation;
    for (auto _ : state) {
        RegistryBase.clear();
        IniFileName.clear();
        ConfigName.clear();
        ClearOptions();
        Application application;
        auto *controller = application.create<TCTTolvane>();
        controller->Start();
        if (!FOKonverter || FOKonverter->Module()->TAQuellListe->IsEmpty())
            throw std::runtime_error("start-up failed");
        FOKonverter->show();
        QApplication::processEvents();
        controller->Shutdown();
        application.freeAll();
    }
}
BENCHMARK(BM_Startup_Window)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// --- the reference, bare through the client library

isc_db_handle attach(const QByteArray &path, const QByteArray &user, const QByteArray &password, const QByteArray &role)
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

} // namespace

// The program over an office network: the benchmark database of 100,000
// objects (with the 250 sources of the batch benchmark) served by a private
// Firebird server on loopback, reached through a proxy that delays each
// direction by the benchmark's argument in milliseconds (0, 1, 10) and counts
// the round trips. Each operation sits beside the bare client-library code
// doing the same work over the same proxy:
//     tolvane_bench --benchmark_filter='BM_Net'
// Counters: rt is the round trips per operation; the start-up also gives the
// milliseconds from the login to the window shown (shown_ms), to the first
// rows of both lists (rows_ms) and to the lists read whole (loaded_ms), and
// the round trips up to each (rt_shown, rt_rows).
#include "app/BatchConversion.h"
#include "app/ContainerTolvane.h"
#include "connection/LoginPrompt.h"
#include "controls/Application.h"
#include "conversion/ConversionJournal.h"
#include "conversion/ConversionPreview.h"
#include "db/QXDataSet.h"
#include "forms/FormKonverter.h"
#include "platform/MessageBox.h"

#include "BareClient.h"
#include "BenchSupport.h"
#include "ConverterControls.h"
#include "DelayProxy.h"
#include "FirebirdServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTextStream>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace {

constexpr int Objects = 100000;
constexpr int Sources = 250;
const QByteArray User = "MEISTER";
const QByteArray Role = "ROLLE_MEISTER";

// The office: the server with the users MEISTER and TVLOGIN (the login
// dialog's service account), the database, a second copy for the saves
// (which commit and use up sources), and the proxy in front of the server.
struct Office
{
    Office()
        : installation(Objects, Sources)
    {
        saveDatabase = installation.dir.filePath(QStringLiteral("save.fdb"));
        if (!QFile::copy(installation.template_, saveDatabase))
            throw std::runtime_error("cannot copy the benchmark database");
        QFile::setPermissions(saveDatabase, QFile::ReadOwner | QFile::WriteOwner);
        server.start({QString::fromLatin1(User), QStringLiteral("TVLOGIN")});
        proxy =
            std::make_unique<DelayProxy>(server.port(), std::chrono::milliseconds(0), std::chrono::hours(3));
        proxy->start();
    }

    // The office with the benchmark's delay, its installation pointing at the
    // proxy (the configuration "Bench" logs in without the dialog).
    static Office &of(benchmark::State &state)
    {
        static Office office;
        office.proxy->setDelay(std::chrono::milliseconds(state.range(0)));
        office.install(true);
        return office;
    }

    // The installation's files anew (another benchmark may have changed the
    // process's installation); without the password, the login dialog asks.
    void install(bool withPassword)
    {
        const QString root = installation.dir.path();
        prepareInstallation(root, QStringLiteral("Bench"));
        writeFile(root + QStringLiteral("/config/Tarvelo.ini"),
                  "[Einstellungen]\nDATENBANK=" + QFile::encodeName(path(installation.database))
                      + "\nUSERNAME=MEISTER\nPASSWORT=" + (withPassword ? password(User) : QByteArray())
                      + "\nROLLE=ROLLE_MEISTER\n");
        writeFile(root + QStringLiteral("/home/tarvelo/service-account.ini"),
                  "[ServiceAccount]\nUser=TVLOGIN\nPassword=" + password("TVLOGIN") + "\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    QString path(const QString &file) const { return proxy->connectionString(file); }
    QByteArray password(const QByteArray &user) const
    {
        return server.password(QString::fromLatin1(user)).toLatin1();
    }
    BareConnection bare(const QString &file)
    {
        return BareConnection(path(file), User, password(User), Role);
    }

    BatchInstallation installation;
    QString saveDatabase;
    FirebirdServer server;
    std::unique_ptr<DelayProxy> proxy;
};

// Round trips of the timed parts, reported per iteration as "rt".
class RoundTrips
{
public:
    explicit RoundTrips(const DelayProxy &proxy)
        : m_proxy(proxy)
    {
    }
    void begin() { m_start = m_proxy.roundTrips(); }
    void end() { m_total += m_proxy.roundTrips() - m_start; }
    void report(benchmark::State &state, const char *name = "rt") const
    {
        state.counters[name] = benchmark::Counter(double(m_total), benchmark::Counter::kAvgIterations);
    }

private:
    const DelayProxy &m_proxy;
    int m_start = 0;
    long m_total = 0;
};

// How long the window is held up: the longest one piece of work took (a
// key handled, a turn of the event loop) and the most round trips one piece
// waited for.
class Freezes
{
public:
    explicit Freezes(const DelayProxy &proxy)
        : m_proxy(proxy)
    {
    }
    void run(const std::function<void()> &work)
    {
        QElapsedTimer clock;
        clock.start();
        const int start = m_proxy.roundTrips();
        work();
        m_longest = std::max(m_longest, clock.nsecsElapsed() / 1e6);
        m_mostRoundTrips = std::max(m_mostRoundTrips, m_proxy.roundTrips() - start);
    }
    // The window left to itself for a while, each turn of its event loop a
    // piece.
    void idle(int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            run([] { QApplication::processEvents(); });
            QThread::msleep(1);
        }
    }
    void report(benchmark::State &state) const
    {
        state.counters["longest_piece_ms"] = m_longest;
        state.counters["most_rt_piece"] = m_mostRoundTrips;
    }

private:
    const DelayProxy &m_proxy;
    double m_longest = 0;
    int m_mostRoundTrips = 0;
};

// The program's connection and conversion module over the proxy.
struct NetProgram
{
    NetProgram(Office &office, const QString &file)
    {
        connection.DB->SetDBName(office.path(file));
        connection.DB->DBParams() = office.server.loginParams(QString::fromLatin1(User));
        if (!connection.OpenConnection())
            throw std::runtime_error("cannot connect through the proxy");
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    }
    TDMDBConnect connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
};

QString source(int i) { return QStringLiteral("BSRC%1").arg(i); }
const QString &target() { return BatchInstallation::Target; }

// --- start-up

// The program started as the clerk starts it: controller, modules, the login,
// the converter window (FOKonverter). Without the window the benchmark is
// skipped with the messages shown.
TCTTolvane *startProgram(Application &application, const MessageRecorder &messages, benchmark::State &state)
{
    resetStartup();
    TCTTolvane *controller = application.create<TCTTolvane>();
    controller->Start();
    if (!FOKonverter)
        state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
    return controller;
}

// The program as the clerk starts it: controller, modules, the login dialog
// answered at once, the converter window shown and its lists read.
void BM_Net_Startup(benchmark::State &state)
{
    Office &office = Office::of(state);
    office.install(false);
    MessageRecorder messages;
    QElapsedTimer clock;
    int loginRoundTrips = 0;
    setLoginPrompt([&](const LoginRequest &) {
        clock.start();
        loginRoundTrips = office.proxy->roundTrips();
        return std::optional<LoginAnswer>(
            LoginAnswer{QString::fromLatin1(User), QString::fromLatin1(office.password(User))});
    });
    Freezes freezes(*office.proxy);
    double shown = 0, rows = 0, loaded = 0;
    long rtShown = 0, rtRows = 0, rtAll = 0;
    for (auto _ : state) {
        const int start = office.proxy->roundTrips();
        Application application;
        TCTTolvane *controller = startProgram(application, messages, state);
        if (!FOKonverter)
            break;
        TFOKonverter &window = *FOKonverter;
        TDMObjektAlsTolvane *module = window.Module();
        bool seen = false, rowsSeen = false;
        // Rows that fill the lists' part of the window.
        const int screenful = 40;
        auto look = [&] {
            if (!seen && window.isVisible()) {
                seen = true;
                shown += clock.nsecsElapsed() / 1e6;
                rtShown += office.proxy->roundTrips() - loginRoundTrips;
            }
            if (!rowsSeen && module->TAQuellListe->Active() && module->TAZielListe->Active()
                && module->TAQuellListe->RecordCount() >= screenful
                && module->TAZielListe->RecordCount() >= screenful) {
                rowsSeen = true;
                rows += clock.nsecsElapsed() / 1e6;
                rtRows += office.proxy->roundTrips() - loginRoundTrips;
            }
        };
        // The rows are there for the grids as soon as a list has fetched them.
        for (TQXDataSet *list : {module->TAQuellListe, module->TAZielListe}) {
            QObject::connect(list, &TQXDataSet::rowsFetched, &window, look);
            QObject::connect(list, &TQXDataSet::reset, &window, look);
        }
        window.show();
        look();
        while (window.ListsLoading()) {
            freezes.run([] { QApplication::processEvents(); });
            look();
        }
        look();
        loaded += clock.nsecsElapsed() / 1e6;
        rtAll += office.proxy->roundTrips() - start;
        state.PauseTiming();
        controller->Shutdown();
        application.freeAll();
        state.ResumeTiming();
    }
    setLoginPrompt({});
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["shown_ms"] = benchmark::Counter(shown, perIteration);
    state.counters["rows_ms"] = benchmark::Counter(rows, perIteration);
    state.counters["loaded_ms"] = benchmark::Counter(loaded, perIteration);
    state.counters["rt_shown"] = benchmark::Counter(double(rtShown), perIteration);
    freezes.report(state);
    state.counters["rt_rows"] = benchmark::Counter(double(rtRows), perIteration);
    state.counters["rt"] = benchmark::Counter(double(rtAll), perIteration);
}

// A clerk typing in the window once its lists are read: a source number, a
// target number and a door, a key every 120 ms, with a pause after each
// field that lets the preview update. Reports the longest the window was held
// up by one key or one turn of its event loop, and the most round trips one
// of them waited for; rt is the round trips of the three fields.
void BM_Net_Typing(benchmark::State &state)
{
    Office &office = Office::of(state);
    MessageRecorder messages;
    Application application;
    TCTTolvane *controller = startProgram(application, messages, state);
    if (!FOKonverter)
        return;
    TFOKonverter &window = *FOKonverter;
    window.show();
    while (window.ListsLoading())
        QApplication::processEvents();
    const ConverterControls controls(&window);
    Freezes freezes(*office.proxy);
    RoundTrips roundTrips(*office.proxy);
    auto type = [&](QLineEdit *edit, const QString &text) {
        edit->setFocus();
        edit->selectAll();
        for (const QChar c : text) {
            freezes.run([&] {
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    QKeyEvent key(type, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                    QApplication::sendEvent(QApplication::focusWidget(), &key);
                }
            });
            freezes.idle(120);
        }
        freezes.idle(400);
    };
    int round = 0;
    for (auto _ : state) {
        ++round;
        roundTrips.begin();
        type(controls.EDVonObj->EditControl(), source(1 + round % Sources));
        type(controls.EDZielObjekt->EditControl(), target());
        type(controls.EDTuer, QStringLiteral("W%1").arg(round));
        roundTrips.end();
    }
    if (controls.EDVonObj->Text() != source(1 + round % Sources) || controls.EDZielObjekt->Text() != target())
        state.SkipWithError("the typed numbers were not found");
    freezes.report(state);
    roundTrips.report(state);
    controller->Shutdown();
    application.freeAll();
}

// The same attaches and statements bare: the service account's user list
// and role, the clerk's attach, the start-up reads, the first rows of both
// lists.
void BM_Net_Startup_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    QString lists[2];
    {
        NetProgram program(office, office.installation.database);
        lists[0] = program.module->TAQuellListe->SelectSQL();
        lists[1] = program.module->TAZielListe->SelectSQL();
    }
    const QString database = office.path(office.installation.database);
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        {
            BareConnection service(database, "TVLOGIN", office.password("TVLOGIN"));
            BareStatement(service, QStringLiteral("SELECT NAME, Sachbearbeiter FROM DBUSER")).fetchAll({});
            BareStatement(service, QStringLiteral("SELECT ROLLE FROM DBUSER WHERE NAME=:NAME"))
                .run({{QStringLiteral("NAME"), User}});
            service.commit();
        }
        BareConnection clerk = office.bare(office.installation.database);
        BareStatement(clerk, QStringLiteral("SELECT RDB$DATABASE.RDB$RELATION_ID FROM RDB$DATABASE D"))
            .run({});
        BareStatement(clerk, QStringLiteral("SELECT * FROM OPTIONS")).fetchAll({});
        BareStatement(clerk, QStringLiteral("SELECT Ust_Proz FROM KontoName WHERE ID=150")).run({});
        BareStatement sources(clerk, lists[0]);
        BareStatement targets(clerk, lists[1]);
        sources.run({});
        targets.run({});
        roundTrips.end();
    }
    roundTrips.report(state);
}

// --- the lists

void BM_Net_SourceList(benchmark::State &state)
{
    Office &office = Office::of(state);
    NetProgram program(office, office.installation.database);
    TQXDataSet *list = program.module->TAQuellListe;
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        list->Close();
        list->Open();
        list->FetchAll();
        roundTrips.end();
    }
    state.counters["rows"] = list->RecordCount();
    roundTrips.report(state);
    list->Close();
    program.module->Transaction->Rollback();
}

void BM_Net_SourceList_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    QByteArray sql;
    {
        NetProgram program(office, office.installation.database);
        sql = program.module->TAQuellListe->SelectSQL().toLatin1();
    }
    BareConnection connection = office.bare(office.installation.database);
    RoundTrips roundTrips(*office.proxy);
    size_t rows = 0;
    for (auto _ : state) {
        roundTrips.begin();
        rows = fetchRows(connection.db, connection.tr, sql).size();
        roundTrips.end();
    }
    state.counters["rows"] = double(rows);
    roundTrips.report(state);
}

// --- preview, conversion, undo, save

void BM_Net_Preview(benchmark::State &state)
{
    Office &office = Office::of(state);
    NetProgram program(office, office.installation.database);
    ConversionPreview *preview = program.module->Preview;
    preview->Read(source(1), target(), QStringLiteral("W1"), 1); // the catalog, once per session
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        const TConversionImpact impact = preview->Read(source(1), target(), QStringLiteral("W1"), 1);
        roundTrips.end();
        if (impact.WouldFail()) {
            state.SkipWithError("the preview sees a failing conversion");
            break;
        }
    }
    roundTrips.report(state);
    program.module->Transaction->Rollback();
}

void BM_Net_Preview_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    QStringList statements;
    {
        NetProgram program(office, office.installation.database);
        program.module->Preview->Read(source(1), target(), QStringLiteral("W1"), 1);
        for (TQXQuery *query : program.module->Preview->Statements())
            statements << query->SQL();
        program.module->Transaction->Rollback();
    }
    BareConnection connection = office.bare(office.installation.database);
    std::vector<std::unique_ptr<BareStatement>> prepared;
    for (const QString &sql : statements)
        prepared.push_back(std::make_unique<BareStatement>(connection, sql));
    const QByteArray from = source(1).toLatin1(), to = target().toLatin1();
    const QByteArray quelleId =
        BareStatement(connection, QStringLiteral("SELECT ID FROM Objekt WHERE Nummer=:N"))
            .run({{QStringLiteral("N"), from}});
    const QMap<QString, QByteArray> values{
        {QStringLiteral("QUELLE"), from},     {QStringLiteral("ZIEL"), to},
        {QStringLiteral("ALTENUMMER"), from}, {QStringLiteral("NUMMER"), to},
        {QStringLiteral("TUER"), "W1"},       {QStringLiteral("QUELLEID"), quelleId}};
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        for (auto &statement : prepared)
            statement->fetchAll(values);
        roundTrips.end();
    }
    roundTrips.report(state);
}

void BM_Net_Convert(benchmark::State &state)
{
    Office &office = Office::of(state);
    NetProgram program(office, office.installation.database);
    TDMObjektAlsTolvane *module = program.module.get();
    MessageRecorder messages;
    // The session's first conversion reads the catalog once.
    module->ConvertToParty(source(1), target(), {}, {}, QStringLiteral("W1"), 1);
    module->Transaction->RollbackRetaining();
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        const bool converted =
            module->ConvertToParty(source(1), target(), {}, {}, QStringLiteral("W1"), 1).Done;
        roundTrips.end();
        if (!converted) {
            state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
            break;
        }
        state.PauseTiming();
        module->Transaction->RollbackRetaining();
        state.ResumeTiming();
    }
    roundTrips.report(state);
    module->Transaction->Rollback();
}

// The conversion's statements bare, prepared once on `sql`, with the row
// counts that the conversion reports (asked the server after each
// re-pointing update) unless `counted` is off.
class BareConversion
{
public:
    BareConversion(BareConnection &sql, bool counted = true)
        : m_sql(sql)
        , m_counted(counted)
    {
        TDMDBConnect connection;
        std::unique_ptr<TDMObjektAlsTolvane> module(TDMFIBVater::Create<TDMObjektAlsTolvane>());
        auto prepare = [&](const QString &text) { return std::make_unique<BareStatement>(sql, text); };
        m_quelle = prepare(module->TAQuelle->SelectSQL());
        m_ziel = prepare(module->TAZiel->SelectSQL());
        m_lock = prepare(module->SPQuelleSperren->SQL());
        m_genId = prepare(QStringLiteral("SELECT GEN_ID(G$ID, 1) FROM RDB$DATABASE"));
        m_insert = prepare(module->TAWohnung->InsertSQL());
        for (TQXQuery *query :
             {module->SPFang, module->SPFeuerstaette, module->SPEmission, module->SPPlanleistung,
              module->SPMangel, module->SPNotiz, module->SPBefund, module->SPDokument, module->SPTermin,
              module->SPOLE, module->SPObjektabrechnung, module->SPLeistungsabrechnung})
            m_repoint.push_back(prepare(query->SQL()));
        m_remove = prepare(module->SPQuelleLoeschen->SQL());
        m_person = BareStatement(sql, QStringLiteral("SELECT FIRST 1 ID FROM Person")).run({});
    }

    // Converts `from` into a party of `to` with that door; `zielId` is the
    // target's ID when the caller has it already.
    void convert(const QByteArray &from, const QByteArray &to, const QByteArray &door, int lfdNr,
                 QByteArray zielId = {})
    {
        const QByteArray quelleId = m_quelle->run({{QStringLiteral("OBJEKT"), from}});
        if (zielId.isEmpty())
            zielId = m_ziel->run({{QStringLiteral("OBJEKT"), to}});
        m_sql.immediate("SAVEPOINT SPP");
        m_lock->run({{QStringLiteral("ID"), quelleId}});
        const QByteArray parteiId = m_genId->run({});
        m_insert->run({{QStringLiteral("ID"), parteiId},
                       {QStringLiteral("OBJEKT"), to},
                       {QStringLiteral("WGSNR"), door},
                       {QStringLiteral("PERSON"), m_person},
                       {QStringLiteral("KUNDE"), QByteArray()},
                       {QStringLiteral("STIEGE"), QByteArray()},
                       {QStringLiteral("GESCHOSS"), QByteArray()},
                       {QStringLiteral("LFDNR"), QByteArray::number(lfdNr)}});
        for (auto &statement : m_repoint) {
            statement->run({{QStringLiteral("NUMMER"), to},
                            {QStringLiteral("ALTENUMMER"), from},
                            {QStringLiteral("PARTEIID"), parteiId},
                            {QStringLiteral("KUNDE"), QByteArray()},
                            {QStringLiteral("DATENSATZ"), zielId}});
            if (m_counted)
                benchmark::DoNotOptimize(statement->rowsAffected());
        }
        m_remove->run({{QStringLiteral("OLD_NUMMER"), from}});
        if (m_counted)
            benchmark::DoNotOptimize(m_remove->rowsAffected());
    }
    QByteArray targetId(const QByteArray &to) { return m_ziel->run({{QStringLiteral("OBJEKT"), to}}); }

private:
    BareConnection &m_sql;
    const bool m_counted;
    std::unique_ptr<BareStatement> m_quelle, m_ziel, m_lock, m_genId, m_insert, m_remove;
    std::vector<std::unique_ptr<BareStatement>> m_repoint;
    QByteArray m_person;
};

// Second argument: whether the row counts are asked.
void BM_Net_Convert_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    BareConnection sql = office.bare(office.installation.database);
    BareConversion conversion(sql, state.range(1) != 0);
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        conversion.convert(source(1).toLatin1(), target().toLatin1(), "W1", 1);
        roundTrips.end();
        state.PauseTiming();
        sql.rollbackRetaining();
        state.ResumeTiming();
    }
    roundTrips.report(state);
}

void BM_Net_Undo(benchmark::State &state)
{
    Office &office = Office::of(state);
    NetProgram program(office, office.installation.database);
    TDMObjektAlsTolvane *module = program.module.get();
    MessageRecorder messages;
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        state.PauseTiming();
        const bool converted =
            module->ConvertToParty(source(1), target(), {}, {}, QStringLiteral("W1"), 1).Done;
        state.ResumeTiming();
        roundTrips.begin();
        const bool undone = converted && module->UndoLastConversion();
        roundTrips.end();
        if (!undone) {
            state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
            break;
        }
    }
    roundTrips.report(state);
    module->Transaction->Rollback();
}

void BM_Net_Undo_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    BareConnection sql = office.bare(office.installation.database);
    BareStatement repoint(sql,
                          QStringLiteral("UPDATE Rauchfang SET Objekt=:NUMMER WHERE Objekt=:ALTENUMMER"));
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        state.PauseTiming();
        sql.immediate("SAVEPOINT SPU1");
        repoint.run({{QStringLiteral("NUMMER"), target().toLatin1()},
                     {QStringLiteral("ALTENUMMER"), source(1).toLatin1()}});
        state.ResumeTiming();
        roundTrips.begin();
        sql.immediate("ROLLBACK TO SAVEPOINT SPU1");
        roundTrips.end();
    }
    roundTrips.report(state);
}

// Each save commits one conversion (of a source of its own) on the second
// copy of the database.
int nextSaveSource = 1;

void BM_Net_Save(benchmark::State &state)
{
    Office &office = Office::of(state);
    NetProgram program(office, office.saveDatabase);
    TDMObjektAlsTolvane *module = program.module.get();
    MessageRecorder messages;
    ConversionJournal journal(office.installation.dir.filePath(QStringLiteral("journal.csv")));
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        state.PauseTiming();
        const int i = nextSaveSource++;
        const bool converted =
            i <= Sources
            && module->ConvertToParty(source(i), target(), {}, {}, QStringLiteral("S%1").arg(i), 1).Done;
        state.ResumeTiming();
        roundTrips.begin();
        const bool saved = converted && module->SaveConversions(journal);
        roundTrips.end();
        if (!saved) {
            state.SkipWithError(messages.texts().join('|').left(2000).toStdString().c_str());
            break;
        }
    }
    roundTrips.report(state);
    module->Transaction->Rollback();
}

// A conversion (of a source of its own) committed bare.
void BM_Net_Save_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    BareConnection sql = office.bare(office.saveDatabase);
    BareConversion conversion(sql);
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        state.PauseTiming();
        const int i = nextSaveSource++;
        if (i > Sources) {
            state.SkipWithError("no source left");
            break;
        }
        conversion.convert(source(i).toLatin1(), target().toLatin1(), "S" + QByteArray::number(i), 1);
        state.ResumeTiming();
        roundTrips.begin();
        ISC_STATUS_ARRAY status;
        isc_commit_retaining(status, &sql.tr);
        check(status, "commit retaining");
        roundTrips.end();
    }
    roundTrips.report(state);
}

// --- the list of 250 rows, as a trial (rolled back at the end)

void BM_Net_Batch(benchmark::State &state)
{
    Office &office = Office::of(state);
    batch::Arguments arguments;
    arguments.List = office.installation.list;
    arguments.ConfigName = QStringLiteral("Bench");
    MessageRecorder messages;
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        resetStartup();
        QString report;
        QTextStream out(&report);
        roundTrips.begin();
        const int result = batch::run(arguments, out, nullptr);
        roundTrips.end();
        if (result != batch::AllConverted) {
            state.SkipWithError((messages.texts().join('|') + report.left(2000)).toStdString().c_str());
            break;
        }
    }
    state.counters["rows"] = Sources;
    roundTrips.report(state);
}

// The same conversions with the bare statements of BM_Net_Convert_Bare
// (counted), one attach, rolled back at the end.
void BM_Net_Batch_Bare(benchmark::State &state)
{
    Office &office = Office::of(state);
    RoundTrips roundTrips(*office.proxy);
    for (auto _ : state) {
        roundTrips.begin();
        BareConnection sql = office.bare(office.installation.database);
        BareConversion conversion(sql);
        const QByteArray to = target().toLatin1();
        const QByteArray zielId = conversion.targetId(to);
        for (int i = 1; i <= Sources; ++i)
            conversion.convert(source(i).toLatin1(), to, "D" + QByteArray::number(i), i, zielId);
        roundTrips.end();
    }
    state.counters["rows"] = Sources;
    roundTrips.report(state);
}

// Each benchmark at the three delays; the slow cases with fewer iterations.
void add(const char *name, void (*function)(benchmark::State &), int iterations, int slowIterations,
         std::vector<int64_t> extra = {})
{
    for (const int delay : {0, 1, 10}) {
        std::vector<int64_t> args{delay};
        args.insert(args.end(), extra.begin(), extra.end());
        benchmark::RegisterBenchmark(name, function)
            ->Args(args)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(delay == 10  ? slowIterations
                         : delay == 1 ? std::max(slowIterations, iterations / 2)
                                      : iterations);
    }
}

const bool registered = [] {
    add("BM_Net_Startup", BM_Net_Startup, 4, 2);
    add("BM_Net_Startup_Bare", BM_Net_Startup_Bare, 10, 3);
    add("BM_Net_Typing", BM_Net_Typing, 3, 2);
    add("BM_Net_SourceList", BM_Net_SourceList, 3, 1);
    add("BM_Net_SourceList_Bare", BM_Net_SourceList_Bare, 3, 1);
    add("BM_Net_Preview", BM_Net_Preview, 20, 5);
    add("BM_Net_Preview_Bare", BM_Net_Preview_Bare, 20, 5);
    add("BM_Net_Convert", BM_Net_Convert, 20, 5);
    add("BM_Net_Convert_Bare", BM_Net_Convert_Bare, 20, 5, {0});
    add("BM_Net_Convert_Bare", BM_Net_Convert_Bare, 20, 5, {1});
    add("BM_Net_Undo", BM_Net_Undo, 20, 5);
    add("BM_Net_Undo_Bare", BM_Net_Undo_Bare, 20, 5);
    add("BM_Net_Save", BM_Net_Save, 20, 5);
    add("BM_Net_Save_Bare", BM_Net_Save_Bare, 20, 5);
    add("BM_Net_Batch", BM_Net_Batch, 1, 1);
    add("BM_Net_Batch_Bare", BM_Net_Batch_Bare, 1, 1);
    return true;
}();

} // namespace

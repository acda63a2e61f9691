#pragma once

// What the benchmarks share: the benchmark databases and the status check of
// their bare client-library references.

#include "connection/UnitAppPaths.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "modulebase/DatenDBConnect.h"
#include "options/Options.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QProcess>
#include <QString>

#include <ibase.h>
#include <malloc.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Heap in use (malloc's own count).
inline size_t heapInUse() { return mallinfo2().uordblks; }

// The database of scripts/bench-db.sh with that many objects, created once
// (and kept under build/) when missing; its path.
inline QString benchDatabase(int objects)
{
    static std::map<int, QString> made;
    if (const auto it = made.find(objects); it != made.end())
        return it->second;
    QProcess create;
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/bench-db.sh"), QString::number(objects)});
    if (!create.waitForFinished(-1) || create.exitCode() != 0)
        throw std::runtime_error("bench-db.sh failed");
    return made[objects] = QString::fromLocal8Bit(create.readAllStandardOutput()).trimmed();
}

// Throws the client library's text when the status vector holds an error.
inline void checkStatus(const ISC_STATUS *status)
{
    if (status[0] == 1 && status[1] != 0) {
        char text[512];
        const ISC_STATUS *vector = status;
        std::string message;
        while (fb_interpret(text, sizeof text, &vector) > 0)
            message += std::string(text) + ". ";
        throw std::runtime_error(message);
    }
}

// The reference fetch: prepares and runs a select through the client
// library and copies each row's values (null flag and value bytes, varying
// texts at their length) into one block per row.
inline std::vector<std::unique_ptr<char[]>> fetchRows(isc_db_handle &db, isc_tr_handle &tr,
                                                      const QByteArray &sql)
{
    ISC_STATUS_ARRAY st;
    isc_stmt_handle stmt = 0;
    isc_dsql_allocate_statement(st, &db, &stmt);
    checkStatus(st);
    std::unique_ptr<char[]> daMem(new char[XSQLDA_LENGTH(64)]());
    auto *da = reinterpret_cast<XSQLDA *>(daMem.get());
    da->version = SQLDA_VERSION1;
    da->sqln = 64;
    isc_dsql_prepare(st, &tr, &stmt, 0, sql.constData(), 1, da);
    checkStatus(st);
    std::vector<std::vector<char>> buffers(da->sqld);
    std::vector<short> ind(da->sqld);
    for (int i = 0; i < da->sqld; ++i) {
        buffers[i].resize(da->sqlvar[i].sqllen + 2);
        da->sqlvar[i].sqldata = buffers[i].data();
        da->sqlvar[i].sqlind = &ind[i];
    }
    isc_dsql_execute(st, &tr, &stmt, 1, nullptr);
    checkStatus(st);
    std::vector<std::unique_ptr<char[]>> rows;
    std::vector<char> row;
    while (isc_dsql_fetch(st, &stmt, 1, da) == 0) {
        row.clear();
        for (int i = 0; i < da->sqld; ++i) {
            const XSQLVAR &v = da->sqlvar[i];
            row.push_back(static_cast<char>(ind[i] < 0));
            if (ind[i] < 0)
                continue;
            const bool varying = (v.sqltype & ~1) == SQL_VARYING;
            short length = v.sqllen;
            if (varying)
                std::memcpy(&length, v.sqldata, 2);
            row.insert(row.end(), v.sqldata, v.sqldata + (varying ? 2 : 0) + length);
        }
        std::unique_ptr<char[]> copy(new char[row.size()]);
        std::memcpy(copy.get(), row.data(), row.size());
        rows.push_back(std::move(copy));
    }
    isc_dsql_free_statement(st, &stmt, DSQL_drop);
    return rows;
}

// The program's connection and conversion module on the 100,000-object
// database (or `database`).
struct BenchProgram
{
    explicit BenchProgram(const QString &database = benchDatabase(100000))
    {
        // A program left behind by an earlier benchmark would lend its
        // connection (on another database) to the module.
        if (ConnectionModule != &connection)
            throw std::runtime_error("another benchmark's program is still running");
        connection.DB->SetDBName(database);
        connection.DB->DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
        if (!connection.OpenConnection())
            throw std::runtime_error("cannot connect");
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    }
    TDMDBConnect connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
};

// The process-wide start-up state as a fresh process has it, for a start-up
// run once more in the same process.
inline void resetStartup()
{
    RegistryBase.clear();
    IniFileName.clear();
    ConfigName.clear();
    ClearOptions();
}

inline void writeFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

// An installation in `root`: the program folder with its start file, the
// machine hive naming the configuration `name` (its file goes into
// root/config/Tarvelo.ini) and the user hive with the federal state Wien.
inline void prepareInstallation(const QString &root, const QString &name)
{
    QDir(root).mkpath(QStringLiteral("program"));
    QDir(root).mkpath(QStringLiteral("config"));
    QDir(root).mkpath(QStringLiteral("home/tarvelo"));
    qputenv("TARVELO_MACHINE_REG", QFile::encodeName(root + QStringLiteral("/machine.reg")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/home")));
    setProgramFolder(root + QStringLiteral("/program"));
    writeFile(root + QStringLiteral("/program/Application.ini"),
              "[Settings]\nREGISTRYBASE=SOFTWARE\\Tarvelo\\Bench\nINIFILE=Tarvelo.ini\n");
    RegistryHive::machine().writeString(QStringLiteral("SOFTWARE\\Tarvelo\\Bench\\Config\\") + name,
                                        QStringLiteral("IniPath"), root + QStringLiteral("/config/"));
    RegistryHive::user().writeString(QStringLiteral("Software\\Tarvelo\\Version\\2.0"),
                                     QStringLiteral("Land"), QStringLiteral("0"));
}

// An installation whose configuration "Bench" logs in without the dialog, a
// copy of the benchmark database with `rows` sources added (BSRC1, ...; each
// with three rows in every dependent table and designations of its own) and
// the list converting them into one object (Target).
struct BatchInstallation
{
    static inline const QString Target = QStringLiteral("BENCHZIEL");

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
        const QByteArray dpb =
            QByteArray(1, char(isc_dpb_version1)) + char(isc_dpb_user_name) + char(6) + "SYSDBA";
        const QByteArray file = QFile::encodeName(template_);
        isc_attach_database(status, 0, file.constData(), &db, short(dpb.size()), dpb.constData());
        checkStatus(status);
        isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
        checkStatus(status);
        QString block =
            QStringLiteral(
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

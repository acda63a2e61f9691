#pragma once

// What the benchmarks share: the benchmark databases and the status check of
// their bare client-library references.

#include "connection/DatenDBConnect.h"
#include "connection/UnitAppPaths.h"
#include "conversion/DatenObjektAlsTolvane.h"
#include "options/Options.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>

#include <QProcess>
#include <QString>

#include <ibase.h>
#include <malloc.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

// Heap in use (malloc's own count).
inline size_t heapInUse()
{
    return mallinfo2().uordblks;
}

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

// The program's connection and conversion module on the 100,000-object database.
struct BenchProgram
{
    BenchProgram()
    {
        connection.DB->SetDBName(benchDatabase(100000));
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
    RegistryHive::user().writeString(QStringLiteral("Software\\Tarvelo\\Version\\2.0"), QStringLiteral("Land"),
                                     QStringLiteral("0"));
}

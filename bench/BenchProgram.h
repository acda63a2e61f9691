/*
 * Runs the script that supplies the database, connects the program to the path it prints, and then
 * creates the conversion module.
 */
#pragma once

// The benchmark database (100,000 objects, made by scripts/bench-db.sh) and
// the program's connection and conversion module on it.
#include "connection/DatenDBConnect.h"
#include "conversion/DatenObjektAlsTolvane.h"

#include <QProcess>
#include <QString>

#include <malloc.h>

#include <memory>
#include <stdexcept>

// Heap in use (malloc's own count).
inline size_t heapInUse()
{
    // Blocks that malloc maps separately are counted in hblkhd and not included here.
    return mallinfo2().uordblks;
}

inline QString benchDatabase()
{
    // The script runs once per process; if it throws, the static stays unset and the next call
    // tries again.
    static const QString path = [] {
        QProcess create;
        create.start(QStringLiteral("bash"), {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/bench-db.sh"), QStringLiteral("100000")});
        if (!create.waitForFinished(-1) || create.exitCode() != 0)
            throw std::runtime_error("bench-db.sh failed");
        return QString::fromLocal8Bit(create.readAllStandardOutput()).trimmed();
    }();
    return path;
}

struct BenchProgram
{
    BenchProgram()
    {
        connection.DB->SetDBName(benchDatabase());
        connection.DB->DBParams() = QStringList{QStringLiteral("user_name=SYSDBA")};
        if (!connection.OpenConnection())
            throw std::runtime_error("cannot connect");
        module.reset(TDMFIBVater::Create<TDMObjektAlsTolvane>());
    }
    // Declared before the module, so the module is destroyed first, while the connection still
    // exists.
    TDMDBConnect connection;
    std::unique_ptr<TDMObjektAlsTolvane> module;
};

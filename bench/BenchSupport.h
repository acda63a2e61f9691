#pragma once

// What the benchmarks share: the benchmark databases and the status check of
// their bare client-library references.

#include "connection/DatenDBConnect.h"
#include "conversion/DatenObjektAlsTolvane.h"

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

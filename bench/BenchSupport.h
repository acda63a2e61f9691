#pragma once

// What the benchmarks share: the benchmark databases and the status check of
// their bare client-library references.

#include <QProcess>
#include <QString>

#include <ibase.h>

#include <stdexcept>
#include <string>

// The database of scripts/bench-db.sh with that many objects, created once
// (and kept under build/) when missing; its path.
inline QString benchDatabase(int objects)
{
    QProcess create;
    create.start(QStringLiteral("bash"),
                 {QStringLiteral(TOLVANE_SOURCE_DIR "/scripts/bench-db.sh"), QString::number(objects)});
    if (!create.waitForFinished(-1) || create.exitCode() != 0)
        throw std::runtime_error("bench-db.sh failed");
    return QString::fromLocal8Bit(create.readAllStandardOutput()).trimmed();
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

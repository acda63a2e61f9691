/*
 * Swaps Qt's message handler for a collecting one while the given work runs, then puts the
 * previous one back.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

// The messages the program logs (qDebug, qWarning, ...) while `work` runs.
inline QStringList loggedDuring(const std::function<void()> &work)
{
    // Static because a plain function pointer cannot carry a captured list.
    static QStringList *logged = nullptr;
    QStringList lines;
    logged = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { *logged << text; });
    work();
    qInstallMessageHandler(previous);
    logged = nullptr;
    return lines;
}

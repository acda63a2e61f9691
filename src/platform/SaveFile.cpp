#include "platform/SaveFile.h"

#include <QSaveFile>

void saveFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return;
    const QString reason = file.errorString();
    file.cancelWriting();
    throw FileWriteError(QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2")
                             .arg(path, reason)
                             .toStdString());
}

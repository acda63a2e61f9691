// The import configuration reader over arbitrary bytes, then the translation
// of a few values through the rules it read, for every column.
#include "textfiles/UnitAsciiStreams.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The configuration reader takes a file; a memory file system keeps the runs fast.
    static const QString path =
        QDir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
            .filePath(QStringLiteral("asciiconfig_fuzz_%1.cfg").arg(QCoreApplication::applicationPid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    TQXAsciiFileStream stream;
    stream.LoadFromData("anrede;name;ort;plz;wert\r\n1;M\xdcLLER-L\xdc"
                        "DENSCHEID;Wien Mitte;1010;\x84\x94\r\n");
    try {
        stream.First();
        stream.LoadConfig(path);
    } catch (const ETextFileError &) {
    }
    static const QString values[] = {QString(),
                                     QStringLiteral("1"),
                                     QStringLiteral("ABCDEFGH"),
                                     QStringLiteral("Wien Mitte"),
                                     QStringLiteral("else"),
                                     QString::fromUtf8("M\u00dcLLER-L\u00dcDENSCHEID")};
    for (int i = -1; i <= int(stream.Rules.size()); ++i) {
        for (const QString &v : values) {
            try {
                (void)stream.TranslateValue(v, i);
            } catch (const ETextFileError &) {
            }
        }
    }
    for (const QString &entry : std::as_const(stream.NameMap))
        (void)stream.FieldIndex(entry.section(u'=', 0, 0));
    return 0;
}

// The CSV stream over arbitrary bytes: the first byte picks the separator, the
// second the size of the pieces a streamed file is read in, the rest is the
// list. Every field of every record is read, backwards too; the same bytes
// streamed from a file must read exactly as loaded.
#include "textfiles/UnitQXStreams.h"

#include "FuzzFile.h"

#include <QByteArray>

#include <cstdint>

namespace {

// Line, values and text of every record, then the error that ended the walk.
QStringList walk(TQXCSVFileStream &stream)
{
    QStringList seen;
    try {
        for (stream.First(); !stream.Eof(); stream.Next()) {
            for (int i = -1; i <= stream.FieldNames().size(); ++i)
                (void)stream.GetFieldText(i);
            seen << QString::number(stream.LineNumber()) << stream.Values() << stream.RecordText()
                 << stream.Lines();
            (void)stream.CompareField(0, QStringLiteral("a"), loCaseInsensitive | loPartialKey);
        }
        seen << stream.FieldNames();
        if (stream.RecNo() > 1) {
            stream.Prior();
            if (stream.HasValues())
                seen << stream.Values();
        }
    } catch (const ETextFileError &e) {
        const QString prefix = QStringLiteral("Datei \"%1\", ").arg(stream.FileName());
        seen << (e.Message().startsWith(prefix) ? e.Message().mid(prefix.size()) : e.Message());
    }
    return seen;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    static const char separators[] = {';', ',', '\t', ' ', '|', '\xA7'};
    const QChar separator{uchar(separators[data[0] % sizeof separators])};
    const qsizetype piece = 1 + data[1] % 16;
    const QByteArray list(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    TQXCSVFileStream loaded;
    loaded.SetSeparator(separator);
    loaded.LoadFromData(list);
    const QStringList expected = walk(loaded);

    TQXCSVFileStream streamed;
    streamed.SetSeparator(separator);
    streamed.StreamFromFile(inputFile("liste.csv", list), piece);
    const QStringList seen = walk(streamed);
    if (seen != expected)
        roundTripFailed("streamed and loaded differ",
                        seen.join(u'|').left(400) + QStringLiteral(" <> ") + expected.join(u'|').left(400));
    return 0;
}

// The CSV stream over arbitrary bytes: the first byte picks the separator, the
// rest is the list. Every field of every record is read, backwards too.
#include "textfiles/UnitQXStreams.h"

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const char separators[] = {';', ',', '\t', ' ', '|', '\xA7'};
    TQXCSVFileStream stream;
    stream.SetSeparator(QChar(uchar(separators[data[0] % sizeof separators])));
    stream.LoadFromData(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    try {
        for (stream.First(); !stream.Eof(); stream.Next()) {
            for (int i = -1; i <= stream.FieldNames().size(); ++i)
                (void)stream.GetFieldText(i);
            (void)stream.RecordText();
            (void)stream.Lines();
            (void)stream.CompareField(0, QStringLiteral("a"), loCaseInsensitive | loPartialKey);
        }
        if (stream.RecNo() > 1) {
            stream.Prior();
            if (stream.HasValues())
                (void)stream.Values();
        }
    } catch (const ETextFileError &) {
    }
    return 0;
}

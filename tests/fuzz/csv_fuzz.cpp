// The CSV stream over arbitrary bytes: the first byte picks the separator, the
// second the size of the pieces a streamed file is read in, the rest is the
// list. Every field of every record is read, backwards too; the same bytes
// streamed from a file must read exactly as loaded. The same bytes, cut into
// records at byte 1 and into fields at byte 0, are written with csvLine as
// the journal and the batch report write them, and must read back field for
// field (line breaks as CR LF; a form feed, which ends a line in any text
// file the streams read, is written as a blank).
#include "textfiles/UnitQXStreams.h"

#include "FuzzFile.h"

#include <QByteArray>

#include <algorithm>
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

// Fields cut from the input, written as a list and read back.
void checkWrittenList(const QByteArray &bytes)
{
    QList<QStringList> rows;
    qsizetype columns = 1;
    for (const QByteArray &record : bytes.split('\x01').mid(0, 20)) {
        QStringList fields;
        for (const QByteArray &field : record.split('\0').mid(0, 50))
            fields << CodePage::fromAnsi(field).replace(u'\f', u' ');
        columns = std::max(columns, fields.size());
        rows << fields;
    }
    QStringList header;
    for (qsizetype i = 0; i < columns; ++i)
        header << QStringLiteral("c%1").arg(i);
    QString text = csvLine(header);
    for (const QStringList &fields : std::as_const(rows))
        text += csvLine(fields);

    TQXCSVFileStream stream;
    stream.LoadFromData(CodePage::toAnsi(text));
    qsizetype row = 0;
    for (stream.First(); !stream.Eof(); stream.Next(), ++row) {
        if (row >= rows.size())
            roundTripFailed("a written list reads more records", stream.RecordText());
        QStringList expected = rows[row];
        for (QString &field : expected)
            field.replace(QLatin1String("\r\n"), QLatin1String("\n"))
                .replace(u'\r', u'\n')
                .replace(QLatin1String("\n"), QLatin1String("\r\n"));
        while (expected.size() < columns)
            expected << QString();
        if (stream.Values() != expected)
            roundTripFailed("a written record",
                            stream.Values().join(u'|') + QStringLiteral(" <> ") + expected.join(u'|'));
    }
    if (row != rows.size())
        roundTripFailed("a written list reads fewer records", QString::number(row));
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
    try {
        checkWrittenList(list);
    } catch (const ETextFileError &e) {
        roundTripFailed("a written list does not read", e.Message());
    }
    return 0;
}

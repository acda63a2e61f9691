// An INI file of any bytes (Windows-1252, UTF-8 or UTF-16LE after their byte
// order marks): reading it never crashes, and after a write every other value
// reads back as before, the other keys keep their order, and the written one
// reads as written.
#include "platform/IniFile.h"
#include "platform/SaveFile.h"

#include "FuzzFile.h"

#include <QMap>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace {

// Everything the reader finds under the names that look like sections.
using Snapshot = QMap<QString, QMap<QString, QString>>; // section -> key -> value

struct Content
{
    QMap<QString, QStringList> keys;
    Snapshot values;
};

Content read(const IniFile &ini, const QStringList &sections)
{
    Content c;
    for (const QString &s : sections) {
        c.keys[s] = ini.readSection(s);
        QMap<QString, QString> &values = c.values[s]; // also for a section without keys
        for (const QString &k : c.keys[s])
            values[k] = ini.readString(s, k, QStringLiteral("<none>"));
    }
    return c;
}

// Names and values are trimmed of blanks and tabs only.
QString trimmedBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && (text[from] == u' ' || text[from] == u'\t'))
        ++from;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\t'))
        --to;
    return text.mid(from, to - from);
}

QString fileText(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2));
    return CodePage::fromAnsi(bytes);
}

qsizetype indexOf(const QStringList &list, const QString &name)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (QString::compare(list[i], name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = inputFile("fuzz.ini", bytes);
    const IniFile ini(path);

    const bool unicode = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE");
    QStringList sections = bracketNames(fileText(bytes));
    sections << QStringLiteral("Fuzz");
    const Content before = read(ini, sections);

    // write a key of the first section, or a new one, with a value from the input
    const QString section = sections.first();
    const QStringList keys = before.keys.value(section);
    const bool newKey = keys.isEmpty() || (size > 0 && (data[0] & 1));
    const QString key = newKey ? QStringLiteral("Neu") + inputText(bytes, 1, 3) : keys.first();
    QString value = inputText(bytes, qsizetype(size) - 12, 12);
    // a Unicode file takes any character
    if (unicode && size > 0 && (data[0] & 2))
        value += QString::fromUtf8("\u4e2d\U0001F600\u00a0");
    value.remove(u'\r').remove(u'\n');
    try {
        ini.writeString(section, key, value);
    } catch (const std::invalid_argument &) {
        if (fileContent(path) != bytes)
            roundTripFailed("a refused write changed the file", key);
        return 0;
    } catch (const FileWriteError &) {
        // only a UTF-16LE file cut in the middle of a character is refused
        if (!bytes.startsWith("\xFF\xFE") || bytes.size() % 2 == 0 || fileContent(path) != bytes)
            roundTripFailed("a write failed", key);
        return 0;
    }

    Content after = read(ini, sections);
    if (ini.readString(section, key, QStringLiteral("<none>")) != value)
        roundTripFailed("the written value",
                        ini.readString(section, key, QStringLiteral("<none>")) + u'|' + value);
    // the written key aside, all is as before and in the same order; the
    // written key may take the place of an earlier line that held only its name
    const QString name = trimmedBlanks(key);
    Content expected = before;
    for (const QString &s : expected.keys.keys()) {
        if (QString::compare(trimmedBlanks(s), trimmedBlanks(section), Qt::CaseInsensitive) != 0)
            continue;
        QStringList &list = expected.keys[s];
        QStringList &seen = after.keys[s];
        const qsizetype was = indexOf(list, name);
        const qsizetype is = indexOf(seen, name);
        if (is < 0)
            roundTripFailed("the written key is not listed", s + u'|' + name);
        if (was >= 0)
            expected.values[s].remove(list.takeAt(was));
        if (after.values[s].take(seen.takeAt(is)) != value)
            roundTripFailed("the written value in its section", s + u'|' + name);
    }
    if (after.keys != expected.keys)
        roundTripFailed("the key lists", after.keys.value(section).join(u'|') + u'/'
                                             + expected.keys.value(section).join(u'|'));
    if (after.values != expected.values)
        roundTripFailed("the values", section);
    return 0;
}

// An INI file of any bytes: reading it never crashes, and after a write every
// value reads back as before, the written one as written.
#include "platform/IniFile.h"
#include "platform/SaveFile.h"

#include "FuzzFile.h"

#include <QMap>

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
        for (const QString &k : c.keys[s])
            c.values[s][k] = ini.readString(s, k, QStringLiteral("<none>"));
    }
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString path = inputFile("fuzz.ini", bytes);
    const IniFile ini(path);

    const bool utf8 = bytes.startsWith("\xEF\xBB\xBF");
    QStringList sections = bracketNames(utf8 ? QString::fromUtf8(bytes.mid(3)) : CodePage::fromAnsi(bytes));
    sections << QStringLiteral("Fuzz");
    const Content before = read(ini, sections);

    // write a key of the first section, or a new one, with a value from the input
    const QString section = sections.first();
    const QStringList keys = before.keys.value(section);
    const bool newKey = keys.isEmpty() || (size > 0 && (data[0] & 1));
    const QString key = newKey ? QStringLiteral("Neu") + inputText(bytes, 1, 3) : keys.first();
    QString value = inputText(bytes, qsizetype(size) - 12, 12);
    value.remove(u'\r').remove(u'\n');
    try {
        ini.writeString(section, key, value);
    } catch (const std::invalid_argument &) {
        if (fileContent(path) != bytes)
            roundTripFailed("a refused write changed the file", key);
        return 0;
    }

    Content after = read(ini, sections);
    if (ini.readString(section, key, QStringLiteral("<none>")) != value)
        roundTripFailed("the written value",
                        ini.readString(section, key, QStringLiteral("<none>")) + u'|' + value);
    // the written key aside, all is as before
    Content expected = before;
    for (const QString &s : sections) {
        if (QString::compare(s.trimmed(), section.trimmed(), Qt::CaseInsensitive) != 0)
            continue;
        const QString name = key.trimmed();
        QStringList &list = expected.keys[s];
        const auto found = std::find_if(list.begin(), list.end(), [&](const QString &k) {
            return QString::compare(k, name, Qt::CaseInsensitive) == 0;
        });
        const QString spelling = found == list.end() ? name : *found;
        if (found == list.end())
            list << name;
        expected.values[s][spelling] = value;
    }
    if (after.keys != expected.keys)
        roundTripFailed("the key lists", after.keys.value(section).join(u'|') + u'/'
                                             + expected.keys.value(section).join(u'|'));
    if (after.values != expected.values)
        roundTripFailed("the values", section);
    return 0;
}

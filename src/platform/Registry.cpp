#include "platform/Registry.h"

#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

// One line of a section that is a value ("name"=data or @=data), possibly
// continued over further lines ending in a backslash, or any other line
// (blank, comment, something we do not understand), which is kept as it is.
struct Entry {
    std::optional<QString> name; // set for value lines
    QString data;                // text after '=', continuation lines joined
    QStringList lines;           // the lines as they stand in the file
};

struct Section {
    QString path; // full key path with the root name, normalised
    QString header;
    QList<Entry> entries;
};

bool sameName(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

QString normalisedKey(QStringView key)
{
    return key.toString().split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

// Reads a quoted REGEDIT4 string starting at text[pos] == '"'; pos ends after
// the closing quote. Backslash escapes the next character.
std::optional<QString> readQuoted(QStringView text, qsizetype &pos)
{
    QString out;
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text[pos];
        if (c == u'"') {
            ++pos;
            return out;
        }
        if (c == u'\\' && pos + 1 < text.size())
            ++pos;
        out += text[pos];
    }
    return std::nullopt;
}

QString quoted(const QString &text)
{
    QString out = text;
    out.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + out + u'"';
}

// Parses "name"=data or @=data.
std::optional<std::pair<QString, QString>> parseValueLine(QStringView line)
{
    qsizetype pos = 0;
    QString name;
    if (line.startsWith(u'@')) {
        pos = 1;
    } else {
        const auto n = readQuoted(line, pos);
        if (!n)
            return std::nullopt;
        name = *n;
    }
    while (pos < line.size() && line[pos].isSpace())
        ++pos;
    if (pos >= line.size() || line[pos] != u'=')
        return std::nullopt;
    return std::pair{name, line.mid(pos + 1).trimmed().toString()};
}

QByteArray hexBytes(QStringView data)
{
    QByteArray out;
    for (QStringView part : data.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (ok && b <= 0xFF)
            out += char(b);
    }
    return out;
}

std::optional<uint> dwordData(const QString &data)
{
    bool ok = false;
    const uint v = data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive) ? data.mid(6).toUInt(&ok, 16) : 0;
    return ok ? std::optional(v) : std::nullopt;
}

std::optional<QString> stringData(const QString &data)
{
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        return readQuoted(data, pos);
    }
    if (const auto dword = dwordData(data))
        return QString::number(*dword);
    // Strings holding line breaks are stored as REG_SZ bytes: hex(1):..,00
    for (const char *prefix : {"hex(1):", "hex(2):"}) {
        if (data.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            QByteArray bytes = hexBytes(QStringView(data).mid(7));
            if (const auto end = bytes.indexOf('\0'); end >= 0)
                bytes.truncate(end);
            return CodePage::fromAnsi(bytes);
        }
    }
    return std::nullopt;
}

QString stringEncoded(const QString &value)
{
    bool hasBreaks = false;
    for (QChar c : value)
        hasBreaks = hasBreaks || c == u'\r' || c == u'\n';
    if (!hasBreaks)
        return quoted(value);
    QStringList hex;
    for (char b : CodePage::toAnsi(value) + '\0')
        hex << QStringLiteral("%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
    return QStringLiteral("hex(1):") + hex.join(u',');
}

class HiveFile {
public:
    // Reads the file; a missing file is an empty hive. With forWriting an
    // existing file that cannot be read is an error, so it is never replaced
    // by a hive that lost its content.
    HiveFile(const QString &path, bool forWriting) : m_path(path)
    {
        QFile file(path);
        if (!file.exists()) {
            m_preamble = QStringList{QStringLiteral("REGEDIT4"), QString()};
            return;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            if (forWriting)
                throw FileWriteError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
            return;
        }
        parse(CodePage::fromAnsi(file.readAll()));
    }

    const Section *find(const QString &fullKey) const
    {
        for (const Section &s : m_sections)
            if (sameName(s.path, fullKey))
                return &s;
        return nullptr;
    }

    bool keyExists(const QString &fullKey) const
    {
        for (const Section &s : m_sections)
            if (sameName(s.path, fullKey) || s.path.startsWith(fullKey + u'\\', Qt::CaseInsensitive))
                return true;
        return false;
    }

    QStringList subKeys(const QString &fullKey) const
    {
        QStringList names;
        const QString prefix = fullKey + u'\\';
        for (const Section &s : m_sections) {
            if (!s.path.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            const QString name = s.path.mid(prefix.size()).section(u'\\', 0, 0);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    const Entry *value(const QString &fullKey, const QString &name) const
    {
        if (const Section *s = find(fullKey))
            for (const Entry &e : s->entries)
                if (e.name && sameName(*e.name, name))
                    return &e;
        return nullptr;
    }

    Section &section(const QString &fullKey)
    {
        if (const Section *s = find(fullKey))
            return const_cast<Section &>(*s);
        // A new key goes to the end, after a blank line, and ends with one.
        const Entry blank{std::nullopt, QString(), {QString()}};
        if (!m_sections.isEmpty()) {
            const QList<Entry> &last = m_sections.last().entries;
            if (last.isEmpty() || !last.last().lines.last().isEmpty())
                m_sections.last().entries.append(blank);
        } else if (!m_preamble.isEmpty() && !m_preamble.last().isEmpty()) {
            m_preamble << QString();
        }
        m_sections.append({fullKey, u'[' + fullKey + u']', {blank}});
        return m_sections.last();
    }

    void setValue(const QString &fullKey, const QString &name, const QString &data)
    {
        Section &s = section(fullKey);
        const QString line = (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + u'=' + data;
        for (Entry &e : s.entries) {
            if (e.name && sameName(*e.name, name)) {
                // the name keeps the spelling it has in the file
                e.data = data;
                e.lines = QStringList{(e.name->isEmpty() ? QStringLiteral("@") : quoted(*e.name)) + u'=' + data};
                return;
            }
        }
        // New values follow the key's last value, before its closing blank lines.
        qsizetype at = s.entries.size();
        while (at > 0 && s.entries[at - 1].lines.join(QString()).trimmed().isEmpty())
            --at;
        s.entries.insert(at, Entry{name, data, {line}});
    }

    void save() const
    {
        QStringList lines = m_preamble;
        for (const Section &s : m_sections) {
            lines << s.header;
            for (const Entry &e : s.entries)
                lines << e.lines;
        }
        const QFileInfo info(m_path);
        if (!info.dir().exists()) {
            QDir().mkpath(info.absolutePath());
            if (m_privateFolder)
                QFile::setPermissions(info.absolutePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        saveFileAtomically(m_path, CodePage::toAnsi(lines.join(m_eol) + m_eol));
    }

    bool m_privateFolder = false;

private:
    void parse(const QString &text)
    {
        if (text.trimmed().isEmpty()) {
            m_preamble = QStringList{QStringLiteral("REGEDIT4"), QString()};
            return;
        }
        if (text.contains(QLatin1String("\r\n")))
            m_eol = QStringLiteral("\r\n");
        QStringList lines = text.split(u'\n');
        if (lines.last().isEmpty())
            lines.removeLast();
        for (QString &l : lines)
            if (l.endsWith(u'\r'))
                l.chop(1);

        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString &line = lines[i];
            const QString trimmed = line.trimmed();
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                m_sections.append({normalisedKey(QStringView(trimmed).mid(1, trimmed.size() - 2)), line, {}});
                continue;
            }
            if (m_sections.isEmpty()) {
                m_preamble << line;
                continue;
            }
            Entry entry;
            entry.lines << line;
            if (const auto parsed = parseValueLine(trimmed)) {
                entry.name = parsed->first;
                entry.data = parsed->second;
                // hex data may go on over lines ending in a backslash
                while (!entry.data.startsWith(u'"') && entry.data.endsWith(u'\\') && i + 1 < lines.size()) {
                    entry.data.chop(1);
                    entry.lines << lines[++i];
                    entry.data += lines[i].trimmed();
                }
            }
            m_sections.last().entries.append(entry);
        }
    }

    QString m_path;
    QString m_eol = QStringLiteral("\n");
    QStringList m_preamble; // the lines before the first key
    QList<Section> m_sections;
};

QString rootName(RegistryHive::Root root)
{
    return root == RegistryHive::Root::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                    : QStringLiteral("HKEY_CURRENT_USER");
}

} // namespace

RegistryHive::RegistryHive(const QString &filePath, Root root) : m_path(filePath), m_root(root) {}

RegistryHive RegistryHive::machine()
{
    const QString path = qEnvironmentVariable("TARVELO_MACHINE_REG");
    return {path.isEmpty() ? QStringLiteral("/etc/tarvelo/machine.reg") : path, Root::LocalMachine};
}

RegistryHive RegistryHive::user()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return {config + QStringLiteral("/tarvelo/user.reg"), Root::CurrentUser};
}

QString RegistryHive::fullKey(const QString &key) const
{
    const QString k = normalisedKey(key);
    return k.isEmpty() ? rootName(m_root) : rootName(m_root) + u'\\' + k;
}

bool RegistryHive::keyExists(const QString &key) const
{
    return normalisedKey(key).isEmpty() || HiveFile(m_path, false).keyExists(fullKey(key));
}

bool RegistryHive::valueExists(const QString &key, const QString &name) const
{
    return HiveFile(m_path, false).value(fullKey(key), name) != nullptr;
}

QStringList RegistryHive::subKeys(const QString &key) const
{
    return HiveFile(m_path, false).subKeys(fullKey(key));
}

QString RegistryHive::readString(const QString &key, const QString &name, const QString &defaultValue) const
{
    const HiveFile hive(m_path, false);  // the entry lives in it
    if (const Entry *e = hive.value(fullKey(key), name))
        if (const auto text = stringData(e->data))
            return *text;
    return defaultValue;
}

int RegistryHive::readInteger(const QString &key, const QString &name, int defaultValue) const
{
    const HiveFile hive(m_path, false);
    const Entry *e = hive.value(fullKey(key), name);
    if (!e)
        return defaultValue;
    if (const auto dword = dwordData(e->data))
        return int(*dword);
    bool ok = false;
    const int v = stringData(e->data).value_or(QString()).trimmed().toInt(&ok);
    return ok ? v : defaultValue;
}

void RegistryHive::writeValue(const QString &key, const QString &name, const QString *data) const
{
    HiveFile hive(m_path, true);
    hive.m_privateFolder = m_root == Root::CurrentUser;
    if (data)
        hive.setValue(fullKey(key), name, *data);
    else if (!hive.keyExists(fullKey(key)))
        hive.section(fullKey(key));
    else
        return;
    hive.save();
}

void RegistryHive::createKey(const QString &key) const
{
    if (!normalisedKey(key).isEmpty())
        writeValue(key, QString(), nullptr);
}

void RegistryHive::writeString(const QString &key, const QString &name, const QString &value) const
{
    const QString data = stringEncoded(value);
    writeValue(key, name, &data);
}

void RegistryHive::writeInteger(const QString &key, const QString &name, int value) const
{
    const QString data = QStringLiteral("dword:%1").arg(uint(value), 8, 16, QLatin1Char('0'));
    writeValue(key, name, &data);
}

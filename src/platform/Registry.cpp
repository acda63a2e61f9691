#include "platform/Registry.h"

#include "platform/CodePage.h"
#include "platform/ConfigFolders.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace {

const QString Header = QStringLiteral("REGEDIT4");

using Line = ConfigLine;

// A value line ("name"=data or @=data), possibly continued over further
// lines ending in a backslash.
struct Value
{
    QString name;
    QString data;          // text after '=', continuation lines joined; "-" deletes
    qsizetype first, last; // its lines
};

// A key's block: the line [path] and the lines up to the next block.
struct Block
{
    QString path; // full key path with the root name, normalised
    qsizetype header;
    qsizetype end;
    QList<Value> values;
    // [-path] deletes the key and its subkeys as they stand at that line.
    bool deletes = false;
    // Not deleted by a later [-...] line: what importing the file leaves.
    bool alive = true;
};

bool sameName(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) == 0; }

// Whether `path` is `key` or one of its subkeys.
bool isWithin(const QString &path, const QString &key)
{
    return sameName(path, key) || path.startsWith(key + u'\\', Qt::CaseInsensitive);
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString normalisedKey(QStringView key) { return key.toString().split(u'\\', Qt::SkipEmptyParts).join(u'\\'); }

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

QString nameText(const QString &name) { return name.isEmpty() ? QStringLiteral("@") : quoted(name); }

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

// The length of "hex:" or "hex(n):" at the start of data, or 0.
qsizetype hexPrefix(QStringView data)
{
    if (!data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive))
        return 0;
    qsizetype pos = 3;
    if (pos < data.size() && data[pos] == u'(') {
        const qsizetype close = data.indexOf(u')', pos);
        if (close < pos + 2)
            return 0;
        for (QChar c : data.mid(pos + 1, close - pos - 1))
            if (!isHexDigit(c))
                return 0;
        pos = close + 1;
    }
    return pos < data.size() && data[pos] == u':' ? pos + 1 : 0;
}

// A line going on with hex bytes: hex digits, commas and blanks, possibly
// ending in a backslash.
bool isHexContinuation(QStringView line)
{
    const QStringView t = line.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar c : t.endsWith(u'\\') ? t.chopped(1) : t)
        if (!isHexDigit(c) && c != u',' && !c.isSpace())
            return false;
    return true;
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

// hex: or hex(n): and bytes of one or two hex digits separated by commas.
bool isHexData(QStringView data)
{
    const qsizetype prefix = hexPrefix(data);
    if (prefix == 0)
        return false;
    for (QStringView part : data.mid(prefix).split(u',', Qt::SkipEmptyParts)) {
        const QStringView digits = part.trimmed();
        if (digits.isEmpty() || digits.size() > 2 || !isHexDigit(digits[0])
            || (digits.size() == 2 && !isHexDigit(digits[1])))
            return false;
    }
    return true;
}

// dword: and one to eight hex digits, nothing else.
std::optional<uint> dwordData(const QString &data)
{
    if (!data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive) || data.size() < 7 || data.size() > 14)
        return std::nullopt;
    for (QChar c : QStringView(data).mid(6))
        if (!isHexDigit(c))
            return std::nullopt;
    return data.mid(6).toUInt(nullptr, 16);
}

// "text" and nothing after the closing quote.
std::optional<QString> quotedData(QStringView data)
{
    qsizetype pos = 0;
    std::optional<QString> text = data.startsWith(u'"') ? readQuoted(data, pos) : std::nullopt;
    return text && pos == data.size() ? text : std::nullopt;
}

// hex(4): four bytes, least significant first, as a DWORD.
std::optional<uint> hexDwordData(QStringView data)
{
    if (!data.startsWith(QLatin1String("hex(4):"), Qt::CaseInsensitive))
        return std::nullopt;
    const QByteArray bytes = hexBytes(data.mid(7));
    if (bytes.size() != 4)
        return std::nullopt;
    uint value = 0;
    for (qsizetype i = 3; i >= 0; --i)
        value = value << 8 | uchar(bytes[i]);
    return value;
}

// A DWORD written as dword: or as hex(4):.
std::optional<uint> integerData(const QString &data)
{
    if (const auto dword = dwordData(data))
        return dword;
    return hexDwordData(data);
}

std::optional<QString> stringData(const QString &data)
{
    if (data.startsWith(u'"'))
        return quotedData(data);
    if (const auto dword = integerData(data))
        return QString::number(*dword);
    // Strings holding line breaks or NULs are stored as REG_SZ bytes with their
    // terminating NUL: hex(1):..,00
    for (const char *prefix : {"hex(1):", "hex(2):"}) {
        if (data.startsWith(QLatin1String(prefix), Qt::CaseInsensitive)) {
            QByteArray bytes = hexBytes(QStringView(data).mid(7));
            if (bytes.endsWith('\0'))
                bytes.chop(1);
            return CodePage::fromAnsi(bytes);
        }
    }
    return std::nullopt;
}

// Data a reader understands: a string, a dword, hex bytes, or "-" (deleted).
// Any other line is malformed and no value.
bool isValidData(const QString &data)
{
    return data == u'-' || quotedData(data) || dwordData(data) || isHexData(data);
}

QString stringEncoded(const QString &value)
{
    if (!value.contains(u'\r') && !value.contains(u'\n') && !value.contains(QChar(0)))
        return quoted(value);
    QStringList hex;
    for (char b : CodePage::toAnsi(value) + '\0')
        hex << QStringLiteral("%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
    return QStringLiteral("hex(1):") + hex.join(u',');
}

// The hive file as lines and key blocks. It means what importing it would
// do: a key's blocks add up (whatever the case of their names), the last
// line of a value wins, and "name"=- removes the value.
class HiveFile
{
public:
    // Reads the file; a missing or empty file is an empty hive. A file that
    // cannot be read or is no REGEDIT4 file reads as an empty hive with
    // error() set, and with forWriting it raises, so that it is never
    // replaced by a hive that lost its content.
    HiveFile(const QString &path, bool forWriting)
        : m_path(path)
    {
        if (const std::optional<QByteArray> bytes = readConfigFile(path, &m_error))
            parse(*bytes);
        if (!m_error.isEmpty()) {
            if (forWriting)
                throw FileWriteError(m_error.toStdString());
            m_lines.clear();
            m_blocks.clear();
        }
        if (m_lines.isEmpty()) {
            m_lines.append(newLine(Header));
            m_lines.append(newLine(QString()));
        }
    }

    const QString &error() const { return m_error; }

    // The value as it stands after the whole file, nullptr for none.
    const Value *value(const QString &fullKey, const QString &name) const
    {
        const Value *v = lastLine(fullKey, name);
        return v && v->data != u'-' ? v : nullptr;
    }

    QStringList valueNames(const QString &fullKey) const
    {
        QStringList names;
        for (const Block &b : m_blocks)
            if (b.alive && sameName(b.path, fullKey))
                for (const Value &v : b.values)
                    if (lastLine(fullKey, v.name) == &v && v.data != u'-')
                        names << v.name;
        return names;
    }

    bool keyExists(const QString &fullKey) const
    {
        for (const Block &b : m_blocks)
            if (b.alive && isWithin(b.path, fullKey))
                return true;
        return false;
    }

    QStringList subKeys(const QString &fullKey) const
    {
        QStringList names;
        const QString prefix = fullKey + u'\\';
        for (const Block &b : m_blocks) {
            if (!b.alive || !b.path.startsWith(prefix, Qt::CaseInsensitive))
                continue;
            const QString name = b.path.mid(prefix.size()).section(u'\\', 0, 0);
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    // A new key goes to the end, after a blank line, and ends with one.
    void addKey(const QString &fullKey)
    {
        if (!m_lines.last().text.trimmed().isEmpty())
            insertLine(m_lines.size(), QString());
        insertLine(m_lines.size(), u'[' + fullKey + u']');
        insertLine(m_lines.size(), QString());
        m_blocks.append({fullKey, m_lines.size() - 2, m_lines.size(), {}});
    }

    void setValue(const QString &fullKey, const QString &name, const QString &data)
    {
        if (const Value *v = lastLine(fullKey, name)) {
            // in place; the name keeps the spelling it has in the file
            const QByteArray eol = m_lines[v->last].eol;
            m_lines.remove(v->first, v->last - v->first + 1);
            m_lines.insert(v->first, newLine(nameText(v->name) + u'=' + data));
            m_lines[v->first].eol = eol;
            return;
        }
        const Block *block = lastBlock(fullKey);
        if (!block) {
            addKey(fullKey);
            block = &m_blocks.last();
        }
        // after the key's last line that is not blank
        qsizetype at = block->end;
        while (at > block->header + 1 && m_lines[at - 1].text.trimmed().isEmpty())
            --at;
        insertLine(at, nameText(name) + u'=' + data);
    }

    void save() const { saveFileAtomically(m_path, joinLines(m_lines)); }

private:
    Line newLine(const QString &text) const { return {CodePage::toAnsi(text), m_eol, text}; }

    void insertLine(qsizetype at, const QString &text)
    {
        if (at > 0 && m_lines[at - 1].eol.isEmpty())
            m_lines[at - 1].eol = m_eol;
        m_lines.insert(at, newLine(text));
    }

    const Block *lastBlock(const QString &fullKey) const
    {
        for (auto b = m_blocks.crbegin(); b != m_blocks.crend(); ++b)
            if (b->alive && sameName(b->path, fullKey))
                return &*b;
        return nullptr;
    }

    // The last line of the value, a removing one included.
    const Value *lastLine(const QString &fullKey, const QString &name) const
    {
        for (auto b = m_blocks.crbegin(); b != m_blocks.crend(); ++b)
            if (b->alive && sameName(b->path, fullKey))
                for (auto v = b->values.crbegin(); v != b->values.crend(); ++v)
                    if (sameName(v->name, name))
                        return &*v;
        return nullptr;
    }

    void parse(const QByteArray &bytes)
    {
        m_lines = splitLines(bytes, CodePage::fromAnsi);
        if (m_lines.isEmpty())
            return;
        if (m_lines.first().text != Header) {
            m_error = QStringLiteral("Die Datei \"%1\" ist keine Registrierungsdatei: ihre erste Zeile muss "
                                     "\"REGEDIT4\" lauten.")
                          .arg(m_path);
            return;
        }
        if (!m_lines.first().eol.isEmpty())
            m_eol = m_lines.first().eol;

        for (qsizetype i = 1; i < m_lines.size(); ++i) {
            const QString trimmed = m_lines[i].text.trimmed();
            if (trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
                if (!m_blocks.isEmpty())
                    m_blocks.last().end = i;
                const bool deletes = trimmed.startsWith(QLatin1String("[-"));
                const qsizetype from = deletes ? 2 : 1;
                const QString path = normalisedKey(QStringView(trimmed).mid(from, trimmed.size() - from - 1));
                m_blocks.append({path, i, i + 1, {}, deletes, !deletes});
                continue;
            }
            const auto parsed = parseValueLine(trimmed);
            // the lines after a deletion belong to no key
            if (m_blocks.isEmpty() || m_blocks.last().deletes || !parsed)
                continue;
            Value value{parsed->first, parsed->second, i, i};
            // hex data may go on over lines ending in a backslash
            if (hexPrefix(value.data) > 0) {
                while (value.data.endsWith(u'\\') && value.last + 1 < m_lines.size()
                       && isHexContinuation(m_lines[value.last + 1].text)) {
                    value.data.chop(1);
                    value.data += m_lines[++value.last].text.trimmed();
                }
                if (value.data.endsWith(u'\\'))
                    value.data.chop(1);
            }
            i = value.last;
            if (isValidData(value.data))
                m_blocks.last().values.append(value);
        }
        if (!m_blocks.isEmpty())
            m_blocks.last().end = m_lines.size();
        // A key's block is gone when a later line deletes the key or a parent of it.
        QStringList deletedLater;
        for (auto b = m_blocks.rbegin(); b != m_blocks.rend(); ++b) {
            if (b->deletes) {
                deletedLater << b->path;
                continue;
            }
            b->alive = std::none_of(deletedLater.cbegin(), deletedLater.cend(),
                                    [&](const QString &key) { return isWithin(b->path, key); });
        }
    }

    QString m_path;
    QString m_error;
    QByteArray m_eol = "\n";
    QList<Line> m_lines;
    QList<Block> m_blocks;
};

QString rootName(RegistryHive::Root root)
{
    return root == RegistryHive::Root::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                                    : QStringLiteral("HKEY_CURRENT_USER");
}

} // namespace

RegistryHive::RegistryHive(const QString &filePath, Root root)
    : m_path(filePath)
    , m_root(root)
{
}

RegistryHive RegistryHive::machine()
{
    const QString path = qEnvironmentVariable("TARVELO_MACHINE_REG");
    return {path.isEmpty() ? systemConfigFile(QStringLiteral("machine.reg")) : path, Root::LocalMachine};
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

QString RegistryHive::readError() const { return HiveFile(m_path, false).error(); }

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

QStringList RegistryHive::valueNames(const QString &key) const
{
    return HiveFile(m_path, false).valueNames(fullKey(key));
}

QString RegistryHive::readString(const QString &key, const QString &name, const QString &defaultValue) const
{
    const HiveFile hive(m_path, false);
    if (const Value *v = hive.value(fullKey(key), name))
        if (const auto text = stringData(v->data))
            return *text;
    return defaultValue;
}

int RegistryHive::readInteger(const QString &key, const QString &name, int defaultValue) const
{
    const HiveFile hive(m_path, false);
    const Value *v = hive.value(fullKey(key), name);
    if (!v)
        return defaultValue;
    if (const auto dword = integerData(v->data))
        return int(*dword);
    bool ok = false;
    const int number = stringData(v->data).value_or(QString()).trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

void RegistryHive::writeValue(const QString &key, const QString &name, const QString *data) const
{
    for (const QString *s : {&key, &name})
        if (s->contains(u'\n') || s->contains(u'\r'))
            throw std::invalid_argument("registry key and value names must not contain line breaks");
    const QFileInfo info(m_path);
    if (!info.dir().exists()) {
        QDir().mkpath(info.absolutePath());
        if (m_root == Root::CurrentUser)
            QFile::setPermissions(info.absolutePath(),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const FileWriteLock lock(m_path);
    HiveFile hive(m_path, true);
    if (data)
        hive.setValue(fullKey(key), name, *data);
    else if (!hive.keyExists(fullKey(key)))
        hive.addKey(fullKey(key));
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

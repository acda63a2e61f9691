#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QFile>

#include <optional>
#include <stdexcept>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

using Line = ConfigLine;

// The file as lines. Lines a write does not touch are written back with the
// bytes they were read with. A file that starts with a UTF-8 byte order mark
// (as today's editors save) is UTF-8 and stays so; otherwise Windows-1252.
struct Document
{
    QByteArray bom;
    QList<Line> lines;

    QString decode(QByteArrayView bytes) const
    {
        return bom.isEmpty() ? CodePage::fromAnsi(bytes) : QString::fromUtf8(bytes);
    }
    QByteArray encode(QStringView text) const
    {
        return bom.isEmpty() ? CodePage::toAnsi(text) : text.toUtf8();
    }
    Line line(const QString &text, const QByteArray &eol) const { return {encode(text), eol, text}; }
    void setText(Line &l, const QString &text) const { l = line(text, l.eol); }

    QByteArray bytes() const { return bom + joinLines(lines); }
};

struct KeyLine
{
    QString key;
    QString value;
    qsizetype valueStart; // where the value begins in the line
};

Document parse(const QByteArray &bytes)
{
    Document doc;
    if (bytes.startsWith(Utf8Bom))
        doc.bom = Utf8Bom;
    doc.lines = splitLines(QByteArrayView(bytes).sliced(doc.bom.size()),
                           [&](QByteArrayView b) { return doc.decode(b); });
    return doc;
}

// The file's lines. A file that cannot be read is empty for readers; for
// writers it is an error, so that it is never replaced by a shorter one.
Document readDocument(const QString &fileName, bool forWriting)
{
    QString error;
    const std::optional<QByteArray> bytes = readConfigFile(fileName, &error);
    if (!bytes) {
        if (forWriting)
            throw FileWriteError(error.toStdString());
        return {};
    }
    return parse(*bytes);
}

std::optional<QString> sectionName(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isQuoted(QStringView value)
{
    return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
           && value.back() == value.front();
}

// name=value; a line without '=' is no key.
std::optional<KeyLine> keyLine(const QString &text)
{
    const QString t = text.trimmed();
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0 || t.startsWith(u';') || t.startsWith(u'['))
        return std::nullopt;
    qsizetype valueStart = eq + 1;
    while (valueStart < text.size() && text[valueStart].isSpace())
        ++valueStart;
    QString value = text.mid(eq + 1).trimmed();
    if (isQuoted(value))
        value = value.mid(1, value.size() - 2);
    return KeyLine{text.left(eq).trimmed(), value, valueStart};
}

// Index range [first, end) of the lines inside the first matching section.
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<Line> &lines, QStringView section)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i].text);
        if (!name || !sameName(*name, section))
            continue;
        qsizetype end = i + 1;
        while (end < lines.size() && !sectionName(lines[end].text))
            ++end;
        return std::pair{i + 1, end};
    }
    return std::nullopt;
}

std::optional<qsizetype> findKey(const QList<Line> &lines, std::pair<qsizetype, qsizetype> range,
                                 QStringView key)
{
    for (qsizetype i = range.first; i < range.second; ++i)
        if (const auto k = keyLine(lines[i].text); k && sameName(k->key, key))
            return i;
    return std::nullopt;
}

// The value as written after '=': quoted when reading would otherwise lose
// its outer blanks or a pair of quotes of its own.
QString storedValue(const QString &value)
{
    const bool outerBlank = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    const bool needsQuotes = outerBlank || isQuoted(value);
    return needsQuotes ? u'"' + value + u'"' : value;
}

} // namespace

IniFile::IniFile(const QString &fileName)
    : m_fileName(fileName)
{
}

IniFile::Status IniFile::status() const
{
    if (!QFile::exists(m_fileName))
        return Status::Missing;
    return readConfigFile(m_fileName, nullptr) ? Status::Readable : Status::Unreadable;
}

QString IniFile::readError() const
{
    QString error;
    readConfigFile(m_fileName, &error);
    return error;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Document doc = readDocument(m_fileName, false);
    if (const auto range = findSection(doc.lines, section.trimmed()))
        if (const auto at = findKey(doc.lines, *range, key.trimmed()))
            return keyLine(doc.lines[*at].text)->value;
    // as Windows does, without the default's trailing blanks
    qsizetype size = defaultValue.size();
    while (size > 0 && defaultValue[size - 1] == u' ')
        --size;
    return defaultValue.left(size);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = readString(section, key, QString());
    bool ok = false;
    int value = 0;
    if (text.startsWith(u'$'))
        value = text.mid(1).toInt(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

QStringList IniFile::readSection(const QString &section) const
{
    const Document doc = readDocument(m_fileName, false);
    QStringList keys;
    if (const auto range = findSection(doc.lines, section.trimmed()))
        for (qsizetype i = range->first; i < range->second; ++i)
            if (const auto k = keyLine(doc.lines[i].text); k && !keys.contains(k->key, Qt::CaseInsensitive))
                keys << k->key;
    return keys;
}

void IniFile::writeString(const QString &sectionArg, const QString &keyArg, const QString &value) const
{
    const QString section = sectionArg.trimmed();
    const QString key = keyArg.trimmed();
    for (const QString *s : {&section, &key, &value})
        if (s->contains(u'\n') || s->contains(u'\r'))
            throw std::invalid_argument("INI names and values must not contain line breaks");
    if (section.contains(u']') || key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        throw std::invalid_argument(
            "INI section names must not contain ']', key names not '=' nor start with ';' or '['");

    const FileWriteLock lock(m_fileName);
    Document doc = readDocument(m_fileName, true);
    QList<Line> &lines = doc.lines;
    // new lines end as the file's lines do; a new file gets CR LF as Windows writes it
    QByteArray eol = "\r\n";
    for (const Line &l : lines)
        if (!l.eol.isEmpty()) {
            eol = l.eol;
            break;
        }
    const QString newLine = key + u'=' + storedValue(value);

    if (const auto range = findSection(lines, section)) {
        if (const auto at = findKey(lines, *range, key)) {
            Line &l = lines[*at];
            doc.setText(l, l.text.left(keyLine(l.text)->valueStart) + storedValue(value));
        } else {
            // after the section's last line that is not blank
            qsizetype end = range->second;
            while (end > range->first && lines[end - 1].text.trimmed().isEmpty())
                --end;
            if (end > 0 && lines[end - 1].eol.isEmpty())
                lines[end - 1].eol = eol;
            lines.insert(end, doc.line(newLine, eol));
        }
    } else {
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = eol;
        lines.append(doc.line(u'[' + section + u']', eol));
        lines.append(doc.line(newLine, eol));
    }
    saveFileAtomically(m_fileName, doc.bytes());
}

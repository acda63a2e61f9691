#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>
#include <stdexcept>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF");
const QByteArray Utf16LeBom("\xFF\xFE");

// Only blanks and tabs surround names and values, as the Windows profile
// functions see it: a no-break space is part of the text.
bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

QString trimmedBlanks(QStringView text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return text.sliced(from, to - from).toString();
}

bool sameName(QStringView a, QStringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

using Line = ConfigLine;

// The file as lines. Lines a write does not touch are written back with the
// bytes they were read with. A file that starts with a UTF-8 byte order mark
// (as today's editors save) is UTF-8, one that starts with FF FE is UTF-16LE
// (as Windows writes Unicode profiles), and each stays so; otherwise
// Windows-1252.
struct Document
{
    QByteArray bom;
    QList<Line> lines;

    bool utf16() const { return bom == Utf16LeBom; }
    QString decode(QByteArrayView bytes) const
    {
        if (utf16())
            return QStringDecoder(QStringDecoder::Utf16LE, QStringConverter::Flag::ConvertInitialBom)(bytes);
        return bom.isEmpty() ? CodePage::fromAnsi(bytes) : QString::fromUtf8(bytes);
    }
    QByteArray encode(QStringView text) const
    {
        if (utf16())
            return QStringEncoder(QStringEncoder::Utf16LE)(text);
        return bom.isEmpty() ? CodePage::toAnsi(text) : text.toUtf8();
    }
    // A line end as this file writes it.
    QByteArray encodeEol(const QByteArray &eol) const
    {
        return utf16() ? encode(QString::fromLatin1(eol)) : eol;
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

// UTF-16LE lines: CR, LF and CR LF as 16-bit units each end a line; the
// bytes of every line (an odd last byte included) are kept as they came.
QList<Line> splitUtf16Lines(QByteArrayView bytes, const Document &doc)
{
    const auto unit = [&](qsizetype at) {
        return at + 1 < bytes.size() ? char16_t(uchar(bytes[at]) | uchar(bytes[at + 1]) << 8) : char16_t(0);
    };
    QList<Line> lines;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end + 1 < bytes.size() && unit(end) != u'\n' && unit(end) != u'\r')
            end += 2;
        if (end + 1 >= bytes.size())
            end = bytes.size();
        const bool crlf = end + 3 < bytes.size() && unit(end) == u'\r' && unit(end + 2) == u'\n';
        const qsizetype eolSize = crlf ? 4 : end < bytes.size() ? 2 : 0;
        const QByteArrayView body = bytes.sliced(start, end - start);
        lines.append({body.toByteArray(), bytes.sliced(end, eolSize).toByteArray(), doc.decode(body)});
        start = end + eolSize;
    }
    return lines;
}

Document parse(const QByteArray &bytes)
{
    Document doc;
    if (bytes.startsWith(Utf8Bom))
        doc.bom = Utf8Bom;
    else if (bytes.startsWith(Utf16LeBom))
        doc.bom = Utf16LeBom;
    const QByteArrayView body = QByteArrayView(bytes).sliced(doc.bom.size());
    doc.lines = doc.utf16() ? splitUtf16Lines(body, doc)
                            : splitLines(body, [&](QByteArrayView b) { return doc.decode(b); });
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
    const QString t = trimmedBlanks(text);
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return trimmedBlanks(close < 0 ? t.mid(1) : t.mid(1, close - 1));
}

bool isQuoted(QStringView value)
{
    return value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'')
           && value.back() == value.front();
}

bool isComment(const QString &text)
{
    const QString t = trimmedBlanks(text);
    return t.startsWith(u';') || t.startsWith(u'[');
}

// name=value; a line without '=' is no key.
std::optional<KeyLine> keyLine(const QString &text)
{
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0 || isComment(text))
        return std::nullopt;
    qsizetype valueStart = eq + 1;
    while (valueStart < text.size() && isBlank(text[valueStart]))
        ++valueStart;
    QString value = trimmedBlanks(QStringView(text).mid(eq + 1));
    if (isQuoted(value))
        value = value.mid(1, value.size() - 2);
    return KeyLine{trimmedBlanks(QStringView(text).left(eq)), value, valueStart};
}

// A line holding only the key's name, without '=': no value for readers,
// but the line a profile writer gives the key's value.
bool isBareKey(const QString &text, QStringView key)
{
    return !text.contains(u'=') && !isComment(text) && sameName(trimmedBlanks(text), key);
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

// The line a write gives the key: its first line in the section, with a
// value or bare (readers that take the first line find the value there).
std::optional<qsizetype> findKeyForWriting(const QList<Line> &lines, std::pair<qsizetype, qsizetype> range,
                                           QStringView key)
{
    for (qsizetype i = range.first; i < range.second; ++i) {
        if (const auto k = keyLine(lines[i].text); k && sameName(k->key, key))
            return i;
        if (isBareKey(lines[i].text, key))
            return i;
    }
    return std::nullopt;
}

// The value as written after '=': quoted when reading would otherwise lose
// its outer blanks or a pair of quotes of its own.
QString storedValue(const QString &value)
{
    const bool outerBlank = !value.isEmpty() && (isBlank(value.front()) || isBlank(value.back()));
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
    if (const auto range = findSection(doc.lines, trimmedBlanks(section)))
        if (const auto at = findKey(doc.lines, *range, trimmedBlanks(key)))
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
    if (const auto range = findSection(doc.lines, trimmedBlanks(section)))
        for (qsizetype i = range->first; i < range->second; ++i)
            if (const auto k = keyLine(doc.lines[i].text); k && !keys.contains(k->key, Qt::CaseInsensitive))
                keys << k->key;
    return keys;
}

void IniFile::writeString(const QString &sectionArg, const QString &keyArg, const QString &value) const
{
    const QString section = trimmedBlanks(sectionArg);
    const QString key = trimmedBlanks(keyArg);
    for (const QString *s : {&section, &key, &value})
        if (s->contains(u'\n') || s->contains(u'\r'))
            throw std::invalid_argument("INI names and values must not contain line breaks");
    if (section.contains(u']') || key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        throw std::invalid_argument(
            "INI section names must not contain ']', key names not '=' nor start with ';' or '['");

    const FileWriteLock lock(m_fileName);
    Document doc = readDocument(m_fileName, true);
    // an odd byte at the end would shift every unit written after it
    if (doc.utf16() && joinLines(doc.lines).size() % 2 != 0)
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" endet mitten in einem UTF-16-Zeichen und wird "
                                            "nicht geändert.")
                                 .arg(m_fileName)
                                 .toStdString());
    QList<Line> &lines = doc.lines;
    // new lines end as the file's lines do; a new file gets CR LF as Windows writes it
    QByteArray eol = doc.encodeEol("\r\n");
    for (const Line &l : lines)
        if (!l.eol.isEmpty()) {
            eol = l.eol;
            break;
        }
    const QString newLine = key + u'=' + storedValue(value);

    if (const auto range = findSection(lines, section)) {
        if (const auto at = findKeyForWriting(lines, *range, key)) {
            Line &l = lines[*at];
            if (const auto k = keyLine(l.text))
                doc.setText(l, l.text.left(k->valueStart) + storedValue(value));
            else // the bare name keeps its spelling
                doc.setText(l, trimmedBlanks(l.text) + u'=' + storedValue(value));
        } else {
            // after the section's last line that is not blank
            qsizetype end = range->second;
            while (end > range->first && trimmedBlanks(lines[end - 1].text).isEmpty())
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

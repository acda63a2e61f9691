#include "platform/IniFile.h"

#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QFile>

#include <optional>
#include <stdexcept>

namespace {

bool sameName(QStringView a, QStringView b)
{
    return QStringView(a).compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file with its line ending, as found.
struct Line {
    QString text;
    QString eol;
};

struct KeyLine {
    QString key;
    QString value;
    qsizetype valueStart; // where the value begins in the line
};

QString readErrorText(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2").arg(fileName, reason);
}

// The file's bytes: empty for a missing file, nullopt (and the message in
// error) for a file that exists but cannot be read.
std::optional<QByteArray> fileBytes(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.exists())
        return QByteArray();
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) {
        bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    if (error)
        *error = readErrorText(fileName, file.errorString());
    return std::nullopt;
}

// The file, line by line. A file that cannot be read is empty for readers;
// for writers it is an error, so that it is never replaced by a shorter one.
QList<Line> readLines(const QString &fileName, bool forWriting)
{
    QString error;
    const std::optional<QByteArray> bytes = fileBytes(fileName, &error);
    if (!bytes) {
        if (!forWriting)
            return {};
        throw FileWriteError(error.toStdString());
    }
    const QString text = CodePage::fromAnsi(*bytes);
    QList<Line> lines;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) {
            lines.append({text.mid(start), QString()});
            break;
        }
        const qsizetype bodyEnd = end > start && text[end - 1] == u'\r' ? end - 1 : end;
        lines.append({text.mid(start, bodyEnd - start), text.mid(bodyEnd, end + 1 - bodyEnd)});
        start = end + 1;
    }
    return lines;
}

std::optional<QString> sectionName(const QString &text)
{
    const QString t = text.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

std::optional<KeyLine> keyLine(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'['))
        return std::nullopt;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0)
        return KeyLine{t, QString(), text.size()};
    qsizetype valueStart = eq + 1;
    while (valueStart < text.size() && text[valueStart].isSpace())
        ++valueStart;
    QString value = text.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return KeyLine{text.left(eq).trimmed(), value, valueStart};
}

// Index range [first, end) of the lines inside the first matching section.
std::optional<std::pair<qsizetype, qsizetype>> findSection(const QList<Line> &lines, const QString &section)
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

std::optional<qsizetype> findKey(const QList<Line> &lines, std::pair<qsizetype, qsizetype> range, const QString &key)
{
    for (qsizetype i = range.first; i < range.second; ++i)
        if (const auto k = keyLine(lines[i].text); k && sameName(k->key, key))
            return i;
    return std::nullopt;
}

} // namespace

IniFile::IniFile(const QString &fileName) : m_fileName(fileName) {}

IniFile::Status IniFile::status() const
{
    if (!QFile::exists(m_fileName))
        return Status::Missing;
    return fileBytes(m_fileName, nullptr) ? Status::Readable : Status::Unreadable;
}

QString IniFile::readError() const
{
    QString error;
    fileBytes(m_fileName, &error);
    return error;
}

QString IniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QList<Line> lines = readLines(m_fileName, false);
    if (const auto range = findSection(lines, section))
        if (const auto at = findKey(lines, *range, key))
            return keyLine(lines[*at].text)->value;
    return defaultValue;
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
    const QList<Line> lines = readLines(m_fileName, false);
    QStringList keys;
    if (const auto range = findSection(lines, section))
        for (qsizetype i = range->first; i < range->second; ++i)
            if (const auto k = keyLine(lines[i].text); k && !keys.contains(k->key, Qt::CaseInsensitive))
                keys << k->key;
    return keys;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) const
{
    for (const QString *s : {&section, &key, &value})
        if (s->contains(u'\n') || s->contains(u'\r'))
            throw std::invalid_argument("INI names and values must not contain line breaks");

    QList<Line> lines = readLines(m_fileName, true);
    QString eol = QStringLiteral("\n");
    for (const Line &l : lines)
        if (!l.eol.isEmpty()) {
            eol = l.eol;
            break;
        }
    const QString newLine = key + u'=' + value;

    if (const auto range = findSection(lines, section)) {
        if (const auto at = findKey(lines, *range, key)) {
            Line &l = lines[*at];
            l.text = l.text.contains(u'=') ? l.text.left(keyLine(l.text)->valueStart) + value : newLine;
        } else {
            // after the section's last line that is not blank
            qsizetype end = range->second;
            while (end > range->first && lines[end - 1].text.trimmed().isEmpty())
                --end;
            if (end > 0 && lines[end - 1].eol.isEmpty())
                lines[end - 1].eol = eol;
            lines.insert(end, {newLine, eol});
        }
    } else {
        if (!lines.isEmpty()) {
            if (lines.last().eol.isEmpty())
                lines.last().eol = eol;
            if (!lines.last().text.trimmed().isEmpty())
                lines.append({QString(), eol});
        }
        lines.append({u'[' + section + u']', eol});
        lines.append({newLine, eol});
    }

    QString text;
    for (const Line &l : lines)
        text += l.text + l.eol;
    saveFileAtomically(m_fileName, CodePage::toAnsi(text));
}

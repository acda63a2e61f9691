/*
 * Collects the messages of a run in memory and writes them out as one block at the end. Each added
 * line passes through the password masking first, so the list, the listener and the file see the
 * masked text. In sorted mode the position of a new line and its duplicate test come from one
 * binary search, which relies on SetSorted having ordered the existing lines. AppendToFile encodes
 * the block before opening the file and cuts a failed write back to the old size.
 */
#include "errors/QXErrorLog.h"

#include "platform/CodePage.h"
#include "platform/SaveFile.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace {

bool lessText(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; }

// A line as it goes to the file: line breaks inside it become CR LF.
QByteArray fileLine(const QString &line)
{
    QString text;
    text.reserve(line.size() + 2);
    for (qsizetype i = 0; i < line.size(); ++i) {
        // "a\nb" becomes "a\r\nb", while an existing "\r\n" is left as it is and gets no second
        // CR.
        if (line.at(i) == u'\n' && (i == 0 || line.at(i - 1) != u'\r'))
            text += u'\r';
        text += line.at(i);
    }
    return CodePage::toAnsi(text) + "\r\n";
}

} // namespace

TQXErrorLog::TQXErrorLog(QObject *owner)
    : QObject(owner)
{
}

void TQXErrorLog::SetSorted(bool value)
{
    // Add searches with lower_bound, so lines gathered unsorted must be ordered before the flag
    // changes. Equal lines already present stay, in their order of arrival.
    if (value && !m_sorted)
        std::stable_sort(m_lines.begin(), m_lines.end(), lessText);
    m_sorted = value;
}

void TQXErrorLog::Add(const QString &line)
{
    const QString masked = maskPasswords(line);
    if (!m_sorted) {
        m_lines.append(masked);
    } else {
        const auto at = std::lower_bound(m_lines.begin(), m_lines.end(), masked, lessText);
        // lower_bound yields the first line not less than the new one; if the new one is not less
        // either, both are equal apart from case.
        const bool duplicate = at != m_lines.end() && !lessText(masked, *at);
        // Leaves before the insertion and the event; dupIgnore in contrast drops the line but
        // still fires OnNewError.
        if (duplicate && m_duplicates == dupError)
            throw std::invalid_argument("Liste erlaubt keine Duplikate");
        if (!duplicate || m_duplicates == dupAccept)
            m_lines.insert(at, masked);
    }
    if (OnNewError)
        OnNewError(masked);
}

QString TQXErrorLog::maskPasswords(const QString &line)
{
    // PASSWORD 'x', PASSWORD "x", PASSWORD = 'x' of statements and
    // PASSWORT=x of configuration texts.
    static const QRegularExpression quotedSecret(
        QStringLiteral("(\\bPASSWOR[DT]\\s*(?:=\\s*)?)('(?:[^']|'')*'|\"(?:[^\"]|\"\")*\")"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression assignedSecret(
        QStringLiteral("(\\bPASSWOR[DT]\\s*=\\s*)([^\\s;,)'\":][^\\s;,)'\"]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = line;
    // Group 1 keeps the keyword and its spacing: "PASSWORT=abc;" ends as "PASSWORT=***;".
    masked.replace(quotedSecret, QStringLiteral("\\1***"));
    masked.replace(assignedSecret, QStringLiteral("\\1***"));
    return masked;
}

void TQXErrorLog::AppendToFile(const QString &fileName, const QString &header) const
{
    QByteArray bytes = fileLine(header);
    for (const QString &line : m_lines)
        bytes += fileLine(line);

    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2")
                                 .arg(fileName, file.errorString())
                                 .toStdString());
    // Taken before the write, as the length to return to on failure.
    const qint64 previousSize = file.size();
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    if (!written) {
        // Read before resize and close, which may change the file's error text.
        const QString reason = file.errorString();
        file.resize(previousSize); // no half-written block stays behind
        file.close();
        throw FileWriteError(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2")
                                 .arg(fileName, reason)
                                 .toStdString());
    }
    file.close();
}

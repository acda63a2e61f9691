/*
 * Turns an import configuration into two flags, a field name map and a list of rules per column,
 * then applies them to names and values. LoadConfig gathers lines into statements and
 * processStatement stores each one; NormalizeFieldName and TranslateValue only read the result.
 * The header must be known before LoadConfig, because columns are matched against FieldNames() and
 * Rules is sized by it.
 */
#include "textfiles/UnitAsciiStreams.h"

#include "platform/CodePage.h"

#include <QFile>

using namespace textfiles;

namespace {

bool sameText(const QString &a, QLatin1StringView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Part of v from position start (counted from 1) with count characters, as
// far as v reaches.
QString copy(const QString &v, int start, int count)
{
    // A start below 1 counts as 1 without shortening count: both copy("ABCDEF", 0, 2) and
    // copy("ABCDEF", 1, 2) give "AB".
    start = std::max(start, 1);
    if (count <= 0 || start > v.size())
        return {};
    return v.mid(start - 1, count);
}

int toInteger(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw ETextFileError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    return value;
}

// Looks at the first character only, so "3x" passes here and is then refused by toInteger.
bool startsWithDigit(const QString &text)
{
    return !text.isEmpty() && text.front() >= u'0' && text.front() <= u'9';
}

} // namespace

QString ProperCase(const QString &v)
{
    QString result = v;
    bool wordStart = true;
    for (QChar &c : result) {
        if (c == u' ' || c == u'-' || c == u'.' || c == u'/' || c == u';') {
            wordStart = true;
            continue;
        }
        // Letters are only ever lowered and the first character of a word stays as it is:
        // "MAIN-STREET 5A" becomes "Main-Street 5a", but "main" stays "main".
        if (!wordStart)
            c = c.toLower();
        wordStart = false;
    }
    return result;
}

void TQXAsciiFileStream::LoadConfig(const QString &FileName)
{
    // Returns before the reset below, so an empty name keeps the configuration loaded earlier.
    if (FileName.isEmpty())
        return;
    QFile file(FileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ETextFileError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2")
                                 .arg(FileName, file.errorString()));
    const QString tooLarge = QStringLiteral("Die Konfigurationsdatei \"%1\" ist größer als %2 KiB.")
                                 .arg(FileName)
                                 .arg(kMaxConfigSize >> 10);
    if (!file.isSequential() && file.size() > kMaxConfigSize)
        throw ETextFileError(tooLarge);
    // A pipe is read up to the limit; a file in one piece of its own size.
    const QByteArray bytes = file.isSequential() ? file.read(kMaxConfigSize + 1) : file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw ETextFileError(QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden: %2")
                                 .arg(FileName, file.errorString()));
    if (bytes.size() > kMaxConfigSize)
        throw ETextFileError(tooLarge);
    file.close();

    // The old settings are dropped only once the new file has been read in full, so a read error
    // leaves them in force.
    AnsiFlag = false;
    ProperCaseFlag = false;
    NameMap.clear();
    Rules.assign(FieldNames().size(), {});

    QString text =
        bytes.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(bytes.sliced(3)) : CodePage::fromAnsi(bytes);
    text.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    text.replace(u'\r', u'\n');
    text.replace(u'\f', u'\n');
    text.replace(QChar(0x1A), u'\n'); // DOS end of file
    QStringList pending;
    bool pendingHasSemicolon = false;
    for (QString line : text.split(u'\n')) {
        // Blanks go everywhere, inside names and results too: "Format = 1, 3" becomes
        // "Format=1,3".
        line.remove(u' ');
        // Tabs and other white space before the first character do not count.
        qsizetype lead = 0;
        while (lead < line.size() && line[lead] <= u' ')
            ++lead;
        line.remove(0, lead);
        if (line.isEmpty())
            continue;
        // A statement runs over as many lines as it takes to meet a semicolon, so "Ort=CITY",
        // "A=Berlin", "ELSE=X;" are handed on together as one.
        pendingHasSemicolon = pendingHasSemicolon || line.contains(u';');
        pending.append(line);
        if (pendingHasSemicolon) {
            processStatement(pending);
            pending.clear();
            pendingHasSemicolon = false;
        }
    }
    // The last statement may lack its semicolon.
    if (!pending.isEmpty())
        processStatement(pending);
}

void TQXAsciiFileStream::processStatement(const QStringList &statement)
{
    QStringList lines;
    for (QString line : statement) {
        line.remove(u';');
        if (!line.isEmpty())
            lines.append(line);
    }
    if (lines.isEmpty())
        return;
    const QString &head = lines.front();
    if (sameText(head, QLatin1StringView("Ansi"))) {
        AnsiFlag = true;
        return;
    }
    if (sameText(head, QLatin1StringView("Kleinbuchstaben"))) {
        ProperCaseFlag = true;
        return;
    }
    const qsizetype eq = head.indexOf(u'=');
    if (eq < 0)
        throw ETextFileError(QStringLiteral("Zuweisung fehlt in der Konfigurationsdatei !"));
    // Blanks never reach here, so a header column is found without its blanks.
    const QString column = head.left(eq);
    qsizetype index = 0;
    while (index < FieldNames().size()
           && QString(FieldNames()[index]).remove(u' ').compare(column, Qt::CaseInsensitive) != 0)
        ++index;
    if (index == FieldNames().size())
        index = -1;
    // Stored the other way round from the file, importer's field first: "Ort=CITY" is kept as
    // "CITY=Ort", with the column spelled as in the header if it was found there.
    NameMap.append(head.mid(eq + 1) + u'=' + (index >= 0 ? FieldNames()[index] : column));
    // For a column the header lacks, the name entry stays but its rules are dropped.
    if (index < 0 || index >= qsizetype(Rules.size()))
        return;
    std::vector<TAsciiRule> &rules = Rules[index];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const qsizetype at = line.indexOf(u'=');
        // Tested first, as this word has no '=' and would otherwise become a rule with an empty
        // key, which replaces empty values.
        if (sameText(line, QLatin1StringView("Kleinbuchstaben")))
            rules.push_back({line, QString()});
        else if (at < 0)
            rules.push_back({QString(), line});
        else
            rules.push_back({line.left(at), line.mid(at + 1)});
    }
}

QString TQXAsciiFileStream::NormalizeFieldName(const QString &Name) const
{
    // Without any assignment names pass unchanged; with at least one, a name that is not mapped
    // gives an empty string. The first of several entries for a name wins.
    if (NameMap.isEmpty())
        return Name;
    for (const QString &entry : NameMap) {
        const qsizetype eq = entry.indexOf(u'=');
        if (QStringView(entry).left(eq).compare(Name, Qt::CaseInsensitive) == 0)
            return entry.mid(eq + 1);
    }
    return {};
}

QString TQXAsciiFileStream::TranslateValue(const QString &Text, int Index) const
{
    QString v = Text;
    // The text goes back to its ANSI bytes, which are then converted as OEM characters; text read
    // as UTF-8 has no such bytes to reinterpret.
    if (AnsiFlag && !IsUtf8())
        v = CodePage::fromAnsi(CodePage::oemToAnsi(CodePage::toAnsi(v)));
    if (ProperCaseFlag)
        v = ProperCase(v);
    if (Index < 0 || Index >= int(Rules.size()))
        return v;
    // Rules run in file order against the current v, and a matching key ends the search. With
    // "A=1", "ELSE=9" the value "A" gives "1" while "B" becomes "9" and goes on to any later
    // rules, so keys meant for the original value must stand before ELSE.
    for (const TAsciiRule &rule : Rules[Index]) {
        if (rule.Key.compare(v, Qt::CaseInsensitive) == 0)
            return rule.Result;
        if (sameText(rule.Key, QLatin1StringView("ELSE"))) {
            v = rule.Result;
        } else if (sameText(rule.Key, QLatin1StringView("Format"))) {
            const qsizetype comma = rule.Result.indexOf(u',');
            if (comma < 0)
                continue;
            const QString start = rule.Result.left(comma);
            const QString length = rule.Result.mid(comma + 1);
            // "Format=2,3" makes "BCD" of "ABCDEF" and skips the remaining rules.
            if (startsWithDigit(start) && startsWithDigit(length))
                return copy(v, toInteger(start), toInteger(length));
            if (startsWithDigit(start) && (length.startsWith(u'L') || length.startsWith(u'l'))) {
                const qsizetype blank = v.indexOf(u' ');
                // End is the position, counted from 1, of the first blank or just past the text.
                // "Format=1,L" on "12345 Berlin" has end 6 and copies 5 characters, "12345"; a
                // start at or after the blank gives an empty text.
                const int end = int(blank < 0 ? v.size() + 1 : blank + 1);
                const int from = toInteger(start);
                return copy(v, from, end - from);
            }
            return v;
        } else if (sameText(rule.Key, QLatin1StringView("Kleinbuchstaben"))) {
            v = ProperCase(v);
        }
    }
    return v;
}

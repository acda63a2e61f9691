/*
 * Records what the conversion of an object into a party changes, and stores it so that the
 * conversion can be taken back. ConversionRecorder reads the source object and its rows in
 * Before() and finds the same rows in the target in After(); the conversion moves them between the
 * two calls. TConversionDetails turns the record into a text line with a checksum and back, and
 * ConversionDetailsFile writes such lines to a file and finds one by its party ID. In memory a row
 * names its table by the position in movedTables(), while the files hold table and column names
 * and are refused when these do not fit.
 */
#include "conversion/ConversionDetails.h"

#include "conversion/ConversionSteps.h"
#include "conversion/DatenObjektAlsPartei.h"
#include "db/QXQuery.h"
#include "db/QXTransaction.h"
#include "platform/SaveFile.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <stdexcept>

// read() wants exactly this first line. The same words with another number are reported as another
// program version, anything else as damage.
const QByteArray ConversionDetailsFile::FormatLine = QByteArrayLiteral("Tolvane-Umwandlungsdetails 1");

// Built once from the conversion steps, in their order. TMovedRow::Table is a position in this
// list, and the values in Before and After follow the order of Columns.
const QList<TMovedTable> &movedTables()
{
    static const QList<TMovedTable> tables = [] {
        QList<TMovedTable> result;
        for (const TConversionStepDef &step : conversionSteps())
            result.append({step.Table, step.KeyColumn, step.Changes});
        return result;
    }();
    return tables;
}

namespace {

// Stored as "v" in the JSON of a conversion, apart from the number in FormatLine, which stands for
// the file as a whole.
constexpr int FormatVersion = 1;

// Keeps NULL apart from an empty text: a null QString becomes JSON null, an empty one "". textsOf
// reverses this.
QJsonValue textValue(const QString &text) { return text.isNull() ? QJsonValue() : QJsonValue(text); }

QJsonArray textArray(const QStringList &texts)
{
    QJsonArray array;
    for (const QString &text : texts)
        array.append(textValue(text));
    return array;
}

// A column of the source object with its type, so that it goes back as the
// same value: [name, type, value].
QJsonArray typedValue(const QString &name, const QVariant &value)
{
    // Tested ahead of the type, since a null variant can still carry one.
    if (value.isNull())
        return {name, QStringLiteral("n"), QJsonValue()};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
        // Written as text because a JSON number read as a double is exact only up to 2^53. An ID
        // of 42 becomes ["ID", "i", "42"].
        return {name, QStringLiteral("i"), QString::number(value.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return {name, QStringLiteral("f"), value.toDouble()};
    case QMetaType::QDateTime:
        return {name, QStringLiteral("t"), value.toDateTime().toString(Qt::ISODateWithMs)};
    case QMetaType::QTime:
        return {name, QStringLiteral("h"), value.toTime().toString(Qt::ISODateWithMs)};
    case QMetaType::Bool:
        return {name, QStringLiteral("y"), value.toBool()};
    case QMetaType::QByteArray:
        return {name, QStringLiteral("b"), QString::fromLatin1(value.toByteArray().toBase64())};
    default:
        // Types without a case above are stored as their text and come back as text.
        return {name, QStringLiteral("s"), value.toString()};
    }
}

// Reverses typedValue and accepts for a type letter just the JSON kind that typedValue writes with
// it. Whole numbers come back as 64-bit values whatever their width was. Anything else gives
// nullopt, for which fromLine refuses the line.
std::optional<std::pair<QString, QVariant>> fromTyped(const QJsonValue &json)
{
    const QJsonArray a = json.toArray();
    if (a.size() != 3 || !a[0].isString() || !a[1].isString())
        return std::nullopt;
    const QString name = a[0].toString();
    const QString type = a[1].toString();
    const QJsonValue v = a[2];
    if (type == u"n" && v.isNull())
        return std::pair{name, QVariant()};
    if (type == u"f" && v.isDouble())
        return std::pair{name, QVariant(v.toDouble())};
    if (type == u"y" && v.isBool())
        return std::pair{name, QVariant(v.toBool())};
    // The types left from here on were written as strings.
    if (!v.isString())
        return std::nullopt;
    const QString text = v.toString();
    bool ok = true;
    QVariant value;
    if (type == u"s") {
        value = text;
    } else if (type == u"i") {
        value = text.toLongLong(&ok);
    } else if (type == u"t") {
        const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
        ok = time.isValid();
        value = time;
    } else if (type == u"h") {
        const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
        ok = time.isValid();
        value = time;
    } else if (type == u"b") {
        const auto bytes =
            QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        ok = bool(bytes);
        value = *bytes;
    } else {
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return std::pair{name, value};
}

// Values belong to columns by their position, so a list with one too few or too many is refused,
// as is an element that is neither text nor null.
std::optional<QStringList> textsOf(const QJsonValue &json, qsizetype size)
{
    const QJsonArray a = json.toArray();
    if (!json.isArray() || a.size() != size)
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue &v : a) {
        if (v.isNull())
            texts << QString();
        else if (v.isString())
            texts << v.toString();
        else
            return std::nullopt;
    }
    return texts;
}

// SHA-1 as 40 hex digits over the bytes of the JSON text, so that even a changed blank shows.
QByteArray checksum(const QByteArray &content)
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex();
}

const QString unreadable =
    QStringLiteral("beschädigt, von Hand geändert oder von einer anderen Programmversion");

} // namespace

// Gives party ID, checksum and JSON, separated by semicolons. Compact JSON has no line breaks, and
// those within values are escaped; the file format relies on this, as it keeps one conversion per
// line.
QByteArray TConversionDetails::toLine() const
{
    QJsonArray source;
    for (const auto &[name, value] : SourceRow)
        source.append(typedValue(name, value));
    // Per table its name and changed columns, then its rows: key, values
    // before, values after.
    QList<QJsonArray> perTable(movedTables().size());
    // Collects the rows by table, so that a table's name and columns are written once. Row.Table
    // must be a valid position in movedTables().
    for (const TMovedRow &row : Rows)
        perTable[row.Table].append(QJsonArray{row.ID, textArray(row.Before), textArray(row.After)});
    QJsonArray rows;
    for (qsizetype t = 0; t < perTable.size(); ++t)
        if (!perTable[t].isEmpty())
            rows.append(QJsonArray{movedTables()[t].Table, textArray(movedTables()[t].Columns), perTable[t]});
    const QJsonObject object{{QStringLiteral("v"), FormatVersion}, {QStringLiteral("q"), Quelle},
                             {QStringLiteral("z"), Ziel},          {QStringLiteral("zi"), ZielID},
                             {QStringLiteral("p"), PartyID},       {QStringLiteral("o"), source},
                             {QStringLiteral("r"), rows}};
    const QByteArray content = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return QByteArray::number(PartyID) + ';' + checksum(content) + ';' + content;
}

std::optional<TConversionDetails> TConversionDetails::fromLine(const QByteArray &line, QString &error)
{
    // Only the first two semicolons separate; later ones belong to the JSON. With fewer than two
    // the line counts as damaged.
    const qsizetype first = line.indexOf(';');
    const qsizetype second = first < 0 ? -1 : line.indexOf(';', first + 1);
    const QByteArray content = second < 0 ? QByteArray() : line.mid(second + 1);
    if (second < 0 || line.mid(first + 1, second - first - 1) != checksum(content)) {
        error = QStringLiteral("Die Angaben zur Umwandlung sind %1.").arg(unreadable);
        return std::nullopt;
    }
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    // A missing "v" reads as 0 and therefore counts as another version too.
    if (object.value(QStringLiteral("v")).toInt() != FormatVersion) {
        error = QStringLiteral("Die Angaben zur Umwandlung stammen von einer anderen Programmversion.");
        return std::nullopt;
    }
    TConversionDetails details;
    details.Quelle = object.value(QStringLiteral("q")).toString();
    details.Ziel = object.value(QStringLiteral("z")).toString();
    details.ZielID = object.value(QStringLiteral("zi")).toInt();
    details.PartyID = object.value(QStringLiteral("p")).toInt();
    // The ID at the start of the line is outside the checksum, and read() picks the line by it, so
    // it has to agree with the one inside.
    bool good = !details.Quelle.isEmpty() && !details.Ziel.isEmpty() && details.PartyID > 0
                && line.left(first) == QByteArray::number(details.PartyID);
    for (const QJsonValue &column : object.value(QStringLiteral("o")).toArray()) {
        const auto value = fromTyped(column);
        // Failures are collected instead of returned at once, so that tables that do not fit,
        // found further down, are reported as another version and not as damage.
        good = good && value.has_value();
        if (value)
            details.SourceRow << *value;
    }
    // Without the columns of the source object there is nothing to restore it from.
    good = good && !details.SourceRow.isEmpty();
    bool sameTables = true;
    for (const QJsonValue &json : object.value(QStringLiteral("r")).toArray()) {
        const QJsonArray a = json.toArray();
        // An unknown name gives the size of the list, which the condition below tests before it
        // uses the position. An empty array gets that far as well: a[0] is then an undefined value
        // with an empty text.
        const int table = int(std::find_if(movedTables().cbegin(), movedTables().cend(),
                                           [&](const TMovedTable &t) { return t.Table == a[0].toString(); })
                              - movedTables().cbegin());
        // A table the conversion does not move, or with other columns: the
        // details of another version.
        if (a.size() != 3 || table >= movedTables().size()
            || textsOf(a[1], movedTables()[table].Columns.size()) != movedTables()[table].Columns) {
            sameTables = false;
            break;
        }
        const qsizetype columns = movedTables()[table].Columns.size();
        for (const QJsonValue &rowJson : a[2].toArray()) {
            const QJsonArray r = rowJson.toArray();
            // In a row that is too short the missing items are undefined, for which textsOf gives
            // nullopt.
            const auto before = textsOf(r[1], columns);
            const auto after = textsOf(r[2], columns);
            if (r.size() != 3 || !r[0].isDouble() || !before || !after) {
                good = false;
                break;
            }
            details.Rows << TMovedRow{table, r[0].toInt(), *before, *after};
        }
    }
    // Comes before the test of `good`, because the loop stopped early and the other version is the
    // better explanation.
    if (!sameTables) {
        error = QStringLiteral("Die Angaben zur Umwandlung stammen von einer anderen Programmversion.");
        return std::nullopt;
    }
    if (!good) {
        error = QStringLiteral("Die Angaben zur Umwandlung sind %1.").arg(unreadable);
        return std::nullopt;
    }
    return details;
}

// Counts in the order of movedTables(), with 0 for a table that had no rows to move.
QList<int> TConversionDetails::rowsPerTable() const
{
    QList<int> counts(movedTables().size(), 0);
    for (const TMovedRow &row : Rows)
        ++counts[row.Table];
    return counts;
}

// For a journal "/data/journal.txt" this is "/data/Umwandlungsdetails".
QString ConversionDetailsFile::folderOf(const QString &journalFile)
{
    return QFileInfo(journalFile).absolutePath() + QStringLiteral("/Umwandlungsdetails");
}

// Writes one new file for the given lines, which must be free of line breaks as toLine() makes
// them. Returns the name without the folder; read() takes the two separately.
QString ConversionDetailsFile::write(const QString &folder, const QList<QByteArray> &lines)
{
    // Beside the journal, whose folder is not made here.
    const QFileInfo info(folder);
    if (!info.isDir() && !QDir(info.absolutePath()).mkdir(info.fileName()))
        throw FileWriteError(
            QStringLiteral("Der Ordner \"%1\" kann nicht angelegt werden.").arg(folder).toStdString());
    QByteArray bytes = FormatLine + '\n';
    for (const QByteArray &line : lines)
        bytes += line + '\n';
    // The count lets read() notice a file that was cut off. Two conversions give the format line,
    // two lines and "Ende;2".
    bytes += "Ende;" + QByteArray::number(lines.size()) + '\n';
    // Unique among all workstations that share the folder.
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-"))
                         + QUuid::createUuid().toString(QUuid::WithoutBraces).left(13)
                         + QStringLiteral(".txt");
    saveFileAtomically(folder + u'/' + name, bytes);
    return name;
}

// Checks the file as a whole first, then looks for the party's line and has fromLine() check that
// one. On failure `error` holds a text for the user.
std::optional<TConversionDetails> ConversionDetailsFile::read(const QString &folder, const QString &name,
                                                              int partyId, QString &error)
{
    // The name comes from the journal file: a file of the folder, nothing else.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.')) {
        error = QStringLiteral("Zu dieser Umwandlung gibt es keine Angaben, mit denen sie zurückgenommen "
                               "werden könnte (sie wurde vor dieser Programmversion gespeichert).");
        return std::nullopt;
    }
    const QString path = folder + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Die Angaben zur Umwandlung (\"%1\") können nicht gelesen werden: %2")
                    .arg(path, file.errorString());
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    // The final line break leaves an empty last item: two conversions give 5 items, so the end
    // line has to say 5 - 3 = 2. An empty file still gives one item, which keeps first() valid
    // below.
    const QList<QByteArray> lines = bytes.split('\n');
    // Format line, the conversions, the end line and nothing after its break.
    const bool whole = lines.size() >= 3 && lines.first() == FormatLine && lines.last().isEmpty()
                       && lines[lines.size() - 2] == "Ende;" + QByteArray::number(lines.size() - 3);
    if (!whole) {
        error = lines.first().startsWith("Tolvane-Umwandlungsdetails ") && lines.first() != FormatLine
                    ? QStringLiteral("Die Angaben zur Umwandlung (\"%1\") stammen von einer anderen "
                                     "Programmversion.")
                          .arg(path)
                    : QStringLiteral("Die Angaben zur Umwandlung (\"%1\") sind %2.").arg(path, unreadable);
        return std::nullopt;
    }
    // The semicolon keeps party 1 from matching the line of party 17.
    const QByteArray prefix = QByteArray::number(partyId) + ';';
    // Leaves out the format line, the end line and the empty item: of 5 items, 1 and 2 are
    // visited.
    for (qsizetype i = 1; i + 2 < lines.size(); ++i) {
        if (!lines[i].startsWith(prefix))
            continue;
        std::optional<TConversionDetails> details = TConversionDetails::fromLine(lines[i], error);
        if (details)
            return details;
        // The first line with the ID decides. When it is damaged the search ends here with the
        // file's path put before the error.
        error = QStringLiteral("\"%1\": ").arg(path) + error;
        return std::nullopt;
    }
    error = QStringLiteral("Die Angaben zur Umwandlung (\"%1\") enthalten die Partei %2 nicht.")
                .arg(path)
                .arg(partyId);
    return std::nullopt;
}

// Builds one SELECT per moved table and joins them, so that a single execution reads the rows of
// the whole list. A union needs the same columns in its parts: the table's position, the key and
// three values as text.
QString ConversionRecorder::rowsStatement(Rows rows)
{
    QStringList selects;
    for (int t = 0; t < movedTables().size(); ++t) {
        const TMovedTable &table = movedTables()[t];
        QStringList columns{QString::number(t), table.Key};
        // A table with one changed column gives its value and two NULLs. readRows reads a field
        // for each changed column, so a table with more than three would need this number raised.
        for (int c = 0; c < 3; ++c)
            columns << (c < table.Columns.size()
                            ? QStringLiteral("CAST(%1 AS VARCHAR(40))").arg(table.Columns[c])
                            : QStringLiteral("CAST(NULL AS VARCHAR(40))"));
        QString select =
            QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(columns.join(QStringLiteral(", ")), table.Table);
        switch (rows) {
        case Rows::All:
            select += QStringLiteral("OBJEKT=:NUMMER");
            break;
        case Rows::ByKeys: {
            QStringList keys;
            // The names carry the table's position and the slot: ":K2_0" is the first key of table
            // 2. After() builds the same names.
            for (int k = 0; k < KeySlots; ++k)
                keys << QStringLiteral(":K%1_%2").arg(t).arg(k);
            // The object's column is compared as text, so that the server
            // finds the rows through their keys and not through the index of
            // all of the target's rows.
            select += QStringLiteral("%1 IN (%2) AND OBJEKT||''=:NUMMER")
                          .arg(table.Key, keys.join(QStringLiteral(", ")));
            break;
        }
        case Rows::InKeyRanges:
            // For table 2 the range runs from ":LO2" to ":HI2".
            select += QStringLiteral("OBJEKT=:NUMMER AND %1 BETWEEN :LO%2 AND :HI%2").arg(table.Key).arg(t);
            break;
        }
        selects << select;
    }
    return selects.join(QStringLiteral("\nUNION ALL\n"));
}

// The statements depend on the moved tables alone and are built once; object numbers and keys come
// in as parameters. The module is the QObject parent and deletes the recorder with itself.
ConversionRecorder::ConversionRecorder(TDMObjektAlsPartei *module)
    : QObject(module)
    , m_module(module)
{
    setObjectName(QStringLiteral("ConversionRecorder"));
    m_sourceRow = helperQuery(this, QStringLiteral("SELECT * FROM Objekt WHERE ID=:ID"));
    m_rows = helperQuery(this, rowsStatement());
    m_movedByKeys = helperQuery(this, rowsStatement(Rows::ByKeys));
    m_movedInRanges = helperQuery(this, rowsStatement(Rows::InKeyRanges));
}

// Runs one of the row queries in the module's transaction. The values land in Before whichever
// query it is; After() takes them from there as the new values.
QList<TMovedRow> ConversionRecorder::readRows(TQXQuery *query, const QString &nummer)
{
    QList<TMovedRow> rows;
    query->SetTransaction(m_module->Transaction());
    query->ParamByName(QStringLiteral("NUMMER")).SetAsString(nummer);
    for (query->ExecQuery(); !query->Eof(); query->Next()) {
        TMovedRow row;
        row.Table = query->Fields(0).AsInteger();
        row.ID = query->Fields(1).AsInteger();
        // The values start at field 2, behind the table's position and the key. NULL becomes a
        // null QString, so that it can be told from an empty text later.
        for (qsizetype c = 0; c < movedTables()[row.Table].Columns.size(); ++c)
            row.Before << (query->Fields(int(c) + 2).IsNull() ? QString()
                                                              : query->Fields(int(c) + 2).AsString());
        rows << row;
    }
    query->Close();
    return rows;
}

// Has to run before the conversion changes anything, since the rows are found through the old
// number. It starts a new record and drops the previous one.
void ConversionRecorder::Before(const QString &alteNummer, int quelleId)
{
    m_details = {};
    m_details.Quelle = alteNummer;
    m_sourceRow->SetTransaction(m_module->Transaction());
    m_sourceRow->ParamByName(QStringLiteral("ID")).SetAsInteger(quelleId);
    m_sourceRow->ExecQuery();
    // Takes the first row alone. When the source is not found, SourceRow stays empty, and
    // fromLine() would refuse the record.
    for (int c = 0; !m_sourceRow->Eof() && c < m_sourceRow->FieldCount(); ++c)
        m_details.SourceRow.append({m_sourceRow->Fields(c).Name(), m_sourceRow->Fields(c).Value()});
    m_sourceRow->Close();
    m_details.Rows = readRows(m_rows, alteNummer);
}

// Has to run after the conversion has moved the rows and after Before() for the same source, whose
// keys say which rows to look for.
void ConversionRecorder::After(const QString &nummer, int zielId, int partyId)
{
    m_details.Ziel = nummer;
    m_details.ZielID = zielId;
    m_details.PartyID = partyId;
    // Only the moved rows are read: by their keys, or where a table moved
    // more rows than there are slots for keys, the target's rows within the
    // moved keys' ranges (of which only the moved ones count).
    QList<QList<int>> keys(movedTables().size());
    for (const TMovedRow &row : std::as_const(m_details.Rows))
        keys[row.Table] << row.ID;
    // One table with more keys than slots switches the others to ranges too, because a single
    // statement covers them together.
    const bool byKeys =
        std::all_of(keys.cbegin(), keys.cend(), [](const QList<int> &k) { return k.size() <= KeySlots; });
    TQXQuery *moved = byKeys ? m_movedByKeys : m_movedInRanges;
    for (int t = 0; t < keys.size(); ++t) {
        if (byKeys) {
            // Slots left over are set to NULL, which equals no key in the IN list. Otherwise they
            // would still hold keys of an earlier conversion.
            for (int k = 0; k < KeySlots; ++k) {
                TQXSQLVar &slot = moved->ParamByName(QStringLiteral("K%1_%2").arg(t).arg(k));
                if (k < keys[t].size())
                    slot.SetAsInteger(keys[t][k]);
                else
                    slot.Clear();
            }
        } else {
            // Moved keys 5, 9 and 300 give the range 5 to 300. For an empty list both iterators
            // are the end and must not be read, which is why `none` is tested first.
            const auto [lo, hi] = std::minmax_element(keys[t].cbegin(), keys[t].cend());
            const bool none = keys[t].isEmpty();
            // An empty range for a table without moved rows.
            moved->ParamByName(QStringLiteral("LO%1").arg(t)).SetAsInteger(none ? 1 : *lo);
            moved->ParamByName(QStringLiteral("HI%1").arg(t)).SetAsInteger(none ? 0 : *hi);
        }
    }
    // Table and ID form the key together, since two tables can use the same ID.
    QHash<std::pair<int, int>, QStringList> after;
    for (const TMovedRow &row : readRows(moved, nummer))
        after.insert({row.Table, row.ID}, row.Before);
    // Goes through the moved rows and not through those just read, so a row 7 that the target
    // already had within the range 5 to 300 drops out.
    for (TMovedRow &row : m_details.Rows) {
        const auto found = after.constFind({row.Table, row.ID});
        // Moved rows are in the target, unless the conversion did not move
        // what it found: then the details would not take it back.
        if (found == after.constEnd())
            throw std::runtime_error("a moved row is not in the target");
        row.After = *found;
    }
}

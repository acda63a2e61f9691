/*
 * Predicts what a conversion would do to two objects by reading the database, without writing to
 * it. The catalog is read once, giving the references to Objekt that no conversion step moves and
 * the limits for doors and designations. From these and the module's own SQL it builds a single
 * look-ahead statement, which Read() runs and sorts into a TConversionImpact. Refusal() uses the
 * same references to name rows that would be lost or orphaned. Statements run in the module's
 * transaction, and their result columns are found by position, so building and reading must keep
 * the same order.
 */
#include "conversion/ConversionPreview.h"

#include "db/QXQuery.h"
#include "db/QXTransaction.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Texts compare as the database compares them: trailing blanks do not count.
QString comparable(const QString &text)
{
    // "12 " equals "12", but " 12" does not. Only blanks are cut, no tabs.
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ')
        --end;
    return text.left(end);
}

// A re-pointing statement "UPDATE <table> SET ... WHERE <column>=..." read
// back: the column it selects the source's rows by.
struct Repointing
{
    QString column;
    QString where; // from WHERE on
};

Repointing repointing(const QString &sql)
{
    Repointing result;
    // Takes the first WHERE in the text, so a step's statement must not have an earlier one in a
    // subselect. For "UPDATE T SET Objekt=:Nummer WHERE Objekt=:AlteNummer" the condition starts
    // at the second "Objekt" and the column is "OBJEKT"; mid(5) skips the word WHERE.
    const qsizetype where = sql.indexOf(QStringLiteral("WHERE"), 0, Qt::CaseInsensitive);
    result.where = sql.mid(where);
    result.column = result.where.mid(5).section(u'=', 0, 0).trimmed().toUpper();
    return result;
}

// A name the statement may carry as it stands (dialect 1 has no quoted
// names).
bool plainName(const QString &name)
{
    // Names that fail, such as one with a blank or a small letter, are never put into a statement.
    // leftBehindRows reports their rows as -1.
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    return plain.match(name).hasMatch();
}

// A lookup by object number with its parameter :Objekt renamed.
QString withObjectParam(const QString &select, const QString &param)
{
    // Source and target lookups share one statement and need parameters of their own. The word
    // boundary keeps a longer name such as :ObjektNr untouched.
    static const QRegularExpression objekt(QStringLiteral(":Objekt\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    return QString(select).replace(objekt, param);
}

QString rows(int n) { return n == 1 ? QStringLiteral("1 Zeile") : QStringLiteral("%1 Zeilen").arg(n); }

} // namespace

bool TConversionImpact::WouldFail() const
{
    if (!SourceFound || !TargetFound || SameObject || DoorTaken || DoorTooLong)
        return true;
    for (const TPreviewRename &rename : Renames)
        if (rename.StillClashes)
            return true;
    // -1 means that the rows could not be counted, and that is taken as a failure as well.
    for (const TLeftBehindRows &rows : LeftBehind)
        if (rows.Rows != 0)
            return true;
    return false;
}

bool TUnconvertedReference::BlocksDelete() const
{
    // False for CASCADE and SET NULL, and for a column without a foreign key, whose rule is empty.
    // Those are the references Refusal() has to look at.
    return DeleteRule == QLatin1String("RESTRICT") || DeleteRule == QLatin1String("NO ACTION");
}

// The module is also the QObject parent, so it outlives this object and m_module stays valid.
ConversionPreview::ConversionPreview(TDMObjektAlsPartei *module)
    : QObject(module)
    , m_module(module)
{
    setObjectName(QStringLiteral("ConversionPreview"));
    // The catalog in one statement, a row kind in front: FK, every foreign
    // key on Objekt (table, column, Objekt's column, rule); COL, columns
    // named OBJEKT, which hold object numbers too with or without a key;
    // DOOR, whether a unique key over object and door refuses a second party
    // with a door; SIZE, what the door and the designations may hold (text is
    // one byte a character).
    m_catalog = helperQuery(
        this,
        QStringLiteral(
            "SELECT 'FK', TRIM(FK.RDB$RELATION_NAME), TRIM(S.RDB$FIELD_NAME), TRIM(KS.RDB$FIELD_NAME),\n"
            "       TRIM(REF.RDB$DELETE_RULE), 0\n"
            "FROM RDB$RELATION_CONSTRAINTS FK\n"
            "JOIN RDB$REF_CONSTRAINTS REF ON REF.RDB$CONSTRAINT_NAME = FK.RDB$CONSTRAINT_NAME\n"
            "JOIN RDB$RELATION_CONSTRAINTS K ON K.RDB$CONSTRAINT_NAME = REF.RDB$CONST_NAME_UQ\n"
            "JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = FK.RDB$INDEX_NAME\n"
            "JOIN RDB$INDEX_SEGMENTS KS ON KS.RDB$INDEX_NAME = K.RDB$INDEX_NAME\n"
            "  AND KS.RDB$FIELD_POSITION = S.RDB$FIELD_POSITION\n"
            "WHERE FK.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND K.RDB$RELATION_NAME = 'OBJEKT'\n"
            "UNION ALL\n"
            "SELECT 'COL', TRIM(F.RDB$RELATION_NAME), NULL, NULL, NULL, 0\n"
            "FROM RDB$RELATION_FIELDS F\n"
            "JOIN RDB$RELATIONS R ON R.RDB$RELATION_NAME = F.RDB$RELATION_NAME\n"
            "WHERE F.RDB$FIELD_NAME = 'OBJEKT' AND R.RDB$VIEW_BLR IS NULL\n"
            "  AND COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(R.RDB$RELATION_TYPE, 0) = 0\n"
            "UNION ALL\n"
            "SELECT 'DOOR', NULL, NULL, NULL, NULL, COUNT(*) FROM RDB$INDICES I\n"
            "WHERE I.RDB$RELATION_NAME = 'PARTEI' AND I.RDB$UNIQUE_FLAG = 1\n"
            "  AND COALESCE(I.RDB$INDEX_INACTIVE, 0) = 0\n"
            "  AND (SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
            "       AND S.RDB$FIELD_NAME IN ('OBJEKT', 'WGSNR')) = 2\n"
            "  AND NOT EXISTS (SELECT * FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = I.RDB$INDEX_NAME\n"
            "       AND S.RDB$FIELD_NAME NOT IN ('OBJEKT', 'WGSNR'))\n"
            "UNION ALL\n"
            "SELECT 'SIZE', TRIM(RF.RDB$RELATION_NAME), NULL, NULL, NULL, F.RDB$FIELD_LENGTH\n"
            "FROM RDB$RELATION_FIELDS RF\n"
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE\n"
            "WHERE RF.RDB$RELATION_NAME = 'PARTEI' AND RF.RDB$FIELD_NAME = 'WGSNR'\n"
            "   OR RF.RDB$RELATION_NAME IN ('RAUCHFANG', 'FEUERSTAETTE') AND RF.RDB$FIELD_NAME = 'BEZEICHNUNG'\n"
            "ORDER BY 1, 2, 3"));
}

QList<TQXQuery *> ConversionPreview::Statements() const
{
    // Empty until readCatalog() has built the look-ahead.
    QList<TQXQuery *> result;
    if (m_lookAhead)
        result << m_lookAhead;
    return result;
}

bool ConversionPreview::Prepare()
{
    // Does one piece of work a call, so that a caller can spread the cost: the first call prepares
    // the catalog query, the second reads it, the third prepares the look-ahead, the fourth
    // returns false. If the catalog was read by another method meanwhile, its steps are skipped.
    if (!m_catalogRead && !m_catalog->Prepared()) {
        m_catalog->SetTransaction(m_module->Transaction());
        m_catalog->Prepare();
    } else if (!m_catalogRead) {
        readCatalog();
    } else if (!m_lookAhead->Prepared()) {
        // Exists at this point, because readCatalog() sets m_catalogRead only after creating it.
        m_lookAhead->SetTransaction(m_module->Transaction());
        m_lookAhead->Prepare();
    } else {
        return false;
    }
    return true;
}

void ConversionPreview::readCatalog()
{
    // The catalog is read once for the life of this object, so later changes to the schema are not
    // noticed.
    if (m_catalogRead)
        return;
    m_catalog->SetTransaction(m_module->Transaction());
    QList<TUnconvertedReference> found;
    QStringList objectColumns;
    // Collected in local lists first, because a COL row can be judged only against the full set of
    // foreign keys.
    for (m_catalog->ExecQuery(); !m_catalog->Eof(); m_catalog->Next()) {
        const QString kind = m_catalog->Fields(0).AsString();
        const QString table = m_catalog->Fields(1).AsString();
        const int number = m_catalog->Fields(5).AsInteger();
        if (kind == QLatin1String("FK"))
            found << TUnconvertedReference{table, m_catalog->Fields(2).AsString(),
                                           m_catalog->Fields(3).AsString(), m_catalog->Fields(4).AsString()};
        else if (kind == QLatin1String("COL"))
            objectColumns << table;
        else if (kind == QLatin1String("DOOR"))
            m_doorIsUnique = number > 0;
        else if (table == QLatin1String("PARTEI"))
            m_doorSize = number;
        else
            m_designationSizes[table] = number;
    }
    m_catalog->Close();
    for (const QString &table : std::as_const(objectColumns)) {
        // A table whose OBJEKT column has a foreign key is already listed with its delete rule and
        // must not appear twice.
        const bool keyed = std::any_of(found.cbegin(), found.cend(), [&](const TUnconvertedReference &r) {
            return r.Table == table && r.Column == QLatin1String("OBJEKT");
        });
        // Taken as holding Objekt.Nummer, with an empty rule: the database would neither stop the
        // delete nor clean up these rows.
        if (!keyed && table != QLatin1String("OBJEKT"))
            found << TUnconvertedReference{table, QStringLiteral("OBJEKT"), QStringLiteral("NUMMER"), {}};
    }

    // Counted exactly as the conversion selects its rows.
    QStringList counts;
    for (const TConversionStepDef &def : conversionSteps()) {
        // The condition comes from the statement the step itself runs, so a change to that
        // statement changes the count with it.
        const Repointing step = repointing((m_module->*def.Query.Member)->SQL());
        // What a step re-points is not left behind. Table, column and the referenced NUMMER must
        // all match: a second column of the same table, or a key on Objekt.ID, stays in the list.
        found.removeIf([&](const TUnconvertedReference &r) {
            return r.Table == def.Table && r.Column == step.column
                   && r.ObjectColumn == QLatin1String("NUMMER");
        });
        counts << QStringLiteral("(SELECT COUNT(*) FROM %1 %2)").arg(def.Table, step.where);
    }
    // Must stay the last of the counts, as Read() expects it right after those of the steps.
    counts << QStringLiteral("(SELECT COUNT(*) FROM PARTEI WHERE Objekt=:Nummer AND WgsNr=:Tuer)");
    m_references = found;

    QStringList leftBehind;
    for (const TUnconvertedReference &r : std::as_const(m_references)) {
        // leftBehindRows() has to skip exactly the same references, or its counts shift to the
        // wrong tables.
        if (!plainName(r.Table) || !plainName(r.Column))
            continue;
        // A key on Objekt.ID holds the source's ID, the other references are compared with its
        // number.
        const QString param = r.ObjectColumn == QLatin1String("ID") ? QStringLiteral(":QuelleID")
                                                                    : QStringLiteral(":AlteNummer");
        leftBehind << QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2=%3)").arg(r.Table, r.Column, param);
    }
    // Stays null when no reference can be counted. RDB$DATABASE has exactly one row, so the
    // subselects come back as one row.
    if (!leftBehind.isEmpty())
        m_leftBehind = helperQuery(this, QStringLiteral("SELECT ") + leftBehind.join(QStringLiteral(",\n"))
                                             + " FROM RDB$DATABASE");

    // The look ahead in one statement, so that it costs one round trip: a row
    // kind in front, then ID, number or object, designation and the counts.
    // Q and Z: source and target found by the conversion's own lookups. C:
    // the rows each step would move, whether the door is taken, and the rows
    // the conversion would leave behind. RAUCHFANG and FEUERSTAETTE: the
    // designations of both objects. The counts and designations are read by
    // the numbers as typed; they find the rows the numbers as stored find
    // (the database compares texts without their trailing blanks) and count
    // only when both objects were found.
    const qsizetype countColumns = counts.size() + leftBehind.size();
    // The parts of a union need equally many columns. With 12 counts, for example, the parts
    // without counts carry 12 typed NULLs.
    const QString noCounts = QStringLiteral(", CAST(NULL AS INTEGER)").repeated(countColumns);
    // The ID is not known before the look-ahead runs, so it is looked up inside the statement.
    // FIRST 1 keeps the subselect to a single value. m_leftBehind keeps the parameter, since its
    // caller already has the ID.
    const QString sourceId = QStringLiteral("(SELECT FIRST 1 O.ID FROM Objekt O WHERE O.Nummer=:AlteNummer)");
    QStringList parts{
        QStringLiteral("SELECT 'Q', ID, NUMMER, CAST(NULL AS VARCHAR(1))%1 FROM (\n%2)")
            .arg(noCounts, withObjectParam(m_module->TAQuelle->SelectSQL(), QStringLiteral(":Quelle"))),
        QStringLiteral("SELECT 'Z', ID, NUMMER, NULL%1 FROM (\n%2)")
            .arg(noCounts, withObjectParam(m_module->TAZiel->SelectSQL(), QStringLiteral(":Ziel"))),
        QStringLiteral("SELECT 'C', NULL, NULL, NULL,\n%1\nFROM RDB$DATABASE")
            .arg((counts + leftBehind)
                     .join(QStringLiteral(",\n"))
                     .replace(QStringLiteral(":QuelleID"), sourceId))};
    // The name in capitals becomes the row kind, and readDesignations() looks the tables up by it.
    for (const char *table : {"Rauchfang", "Feuerstaette"})
        parts << QStringLiteral("SELECT '%1', NULL, Objekt, Bezeichnung%2 FROM %3\n"
                                "WHERE Objekt=:AlteNummer OR Objekt=:Nummer")
                     .arg(QString::fromLatin1(table).toUpper(), noCounts, QLatin1String(table));
    m_lookAhead = helperQuery(this, parts.join(QStringLiteral("\nUNION ALL\n")));
    // Set last, so that an exception on the way leaves the catalog to be read again by the next
    // call.
    m_catalogRead = true;
}

const QList<TUnconvertedReference> &ConversionPreview::UnconvertedReferences()
{
    readCatalog();
    return m_references;
}

void ConversionPreview::setLeftBehindParams(TQXQuery *query, const QString &alteNummer, int quelleId)
{
    // Either parameter may be absent: without a reference to Objekt.ID, for instance, the
    // statement has no :QuelleID.
    if (TQXSQLVar *number = query->FindParam(QStringLiteral("ALTENUMMER")))
        number->SetAsString(alteNummer);
    if (TQXSQLVar *id = query->FindParam(QStringLiteral("QUELLEID")))
        id->SetAsInteger(quelleId);
}

QList<TLeftBehindRows> ConversionPreview::leftBehindRows(TQXQuery *query, int firstColumn)
{
    QList<TLeftBehindRows> result;
    // Advances only for counted references. If the first and third of three have plain names and
    // firstColumn is 20, they get columns 20 and 21, and the second gets -1.
    int column = firstColumn;
    for (const TUnconvertedReference &r : std::as_const(m_references)) {
        const bool counted = plainName(r.Table) && plainName(r.Column);
        result << TLeftBehindRows{r.Table, r.Column, counted ? query->Fields(column++).AsInteger() : -1,
                                  r.BlocksDelete()};
    }
    return result;
}

QList<TLeftBehindRows> ConversionPreview::leftBehind(const QString &alteNummer, int quelleId)
{
    readCatalog();
    // A null query is fine here: without a statement no reference has plain names, so no field is
    // read.
    if (!m_leftBehind)
        return leftBehindRows(nullptr, 0);
    m_leftBehind->SetTransaction(m_module->Transaction());
    setLeftBehindParams(m_leftBehind, alteNummer, quelleId);
    m_leftBehind->ExecQuery();
    QList<TLeftBehindRows> result = leftBehindRows(m_leftBehind, 0);
    m_leftBehind->Close();
    return result;
}

QString ConversionPreview::Refusal(const QString &alteNummer, int quelleId)
{
    for (const TLeftBehindRows &r : leftBehind(alteNummer, quelleId)) {
        // Where the key's rule blocks the delete, the database itself refuses it while such rows
        // exist, so nothing can be lost unnoticed. An empty string in the end means no objection.
        if (r.BlocksDelete || r.Rows == 0)
            continue;
        // A table that cannot be checked is refused rather than passed over, because its rows
        // might be lost silently.
        if (r.Rows < 0)
            return QStringLiteral("Umwandlung abgelehnt: Die Tabelle %1 verweist auf Objekte, wird von der "
                                  "Umwandlung nicht umgehängt und kann nicht geprüft werden.")
                .arg(r.Table);
        const auto rule =
            std::find_if(m_references.cbegin(), m_references.cend(),
                         [&](const TUnconvertedReference &ref) { return ref.Table == r.Table; });
        // Decides only the last sentence of the message: CASCADE would delete the rows along with
        // the source, otherwise they would remain without their object.
        const bool cascades = rule != m_references.cend() && rule->DeleteRule == QLatin1String("CASCADE");
        return QStringLiteral("Umwandlung abgelehnt: Die Tabelle %1 hat %2 zum Quellobjekt %3, die die "
                              "Umwandlung nicht umhängt.\n%4")
            .arg(r.Table, rows(r.Rows), alteNummer,
                 cascades ? QStringLiteral("Sie würden mit dem Quellobjekt gelöscht.")
                          : QStringLiteral("Sie blieben ohne ihr Objekt zurück."));
    }
    return {};
}

void ConversionPreview::readDesignations(TConversionImpact &impact, const QList<QStringList> &rows, int lfdNr)
{
    struct Designations
    {
        QStringList source;
        QSet<QString> target;
    };
    QMap<QString, Designations> tables;
    // Needs impact.Target as stored, so Read() must have filled it before calling.
    const QString target = comparable(impact.Target);
    for (const QStringList &row : rows) {
        Designations &d = tables[row[0]];
        const QString &designation = row[2];
        // The query fetches the designations of these two objects only, so what is not the
        // target's belongs to the source.
        if (comparable(row[1]) == target)
            d.target.insert(comparable(designation));
        else
            d.source << designation;
    }
    const QString prefix = designationPrefix(lfdNr);
    // The chimneys first, as the conversion renames them.
    for (const char *table : {"RAUCHFANG", "FEUERSTAETTE"}) {
        // value() returns a copy, empty for a table without rows, and the reference keeps that
        // copy alive for this pass.
        const Designations &d = tables.value(QLatin1String(table));
        const int size = m_designationSizes.value(QLatin1String(table));
        // Holds the whole source before the first comparison, since a new name may collide with a
        // designation that comes later in the list.
        QSet<QString> source;
        for (const QString &designation : d.source)
            source.insert(comparable(designation));
        for (const QString &designation : d.source) {
            // Only a designation the target has too gets the prefix. With "1" and "2" in the
            // source and "1" in the target, just "1" is renamed.
            if (!d.target.contains(comparable(designation)))
                continue;
            const QString renamed = prefix + designation;
            // Taken in the target, by another designation of the source, or
            // longer than the column: the conversion fails.
            const bool clashes = d.target.contains(comparable(renamed))
                                 || source.contains(comparable(renamed)) || comparable(renamed).size() > size;
            // A clashing rename is listed and counted too; WouldFail() looks at its flag.
            impact.Renames << TPreviewRename{QLatin1String(table), designation, renamed, clashes};
            ++impact.Counts.RenamedDesignations;
        }
    }
}

TConversionImpact ConversionPreview::Read(const QString &quelle, const QString &ziel, const QString &tuer,
                                          int lfdNr)
{
    readCatalog();
    TConversionImpact impact;
    // The same checks in the same order as the conversion.
    if (quelle == ziel) {
        // Compares the numbers as typed and saves the query. The same object typed differently is
        // caught by its ID further down.
        impact.SameObject = true;
        return impact;
    }
    int quelleId = 0;
    int zielId = 0;
    // A door that does not fit is no party's door.
    const bool doorTooLong = comparable(tuer).size() > m_doorSize;
    TQXQuery *query = m_lookAhead;
    query->SetTransaction(m_module->Transaction());
    query->ParamByName(QStringLiteral("QUELLE")).SetAsString(quelle);
    query->ParamByName(QStringLiteral("ZIEL")).SetAsString(ziel);
    // The lookups and the counts have parameters of their own, so both numbers are bound twice.
    query->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(quelle);
    query->ParamByName(QStringLiteral("NUMMER")).SetAsString(ziel);
    // With NULL the comparison WgsNr=:Tuer matches no row, so an overlong door is not also
    // reported as taken.
    if (doorTooLong)
        query->ParamByName(QStringLiteral("TUER")).Clear();
    else
        query->ParamByName(QStringLiteral("TUER")).SetAsString(tuer);
    const QList<TConversionStepDef> &steps = conversionSteps();
    // Columns 0 to 3 hold kind, ID, number and designation. With 10 steps, their counts are in 4
    // to 13, the door in 14 and the rows left behind from 15 on.
    const int firstCount = 4;
    TConversionCounts counts;
    bool doorTaken = false;
    QList<TLeftBehindRows> leftBehind;
    QList<QStringList> designations;
    // The rows may come in any order, so they are only collected here and judged after the loop,
    // when both objects are known.
    for (query->ExecQuery(); !query->Eof(); query->Next()) {
        const QString kind = query->Fields(0).AsString().trimmed();
        if (kind == QLatin1String("Q") || kind == QLatin1String("Z")) {
            const bool isSource = kind == QLatin1String("Q");
            (isSource ? impact.SourceFound : impact.TargetFound) = true;
            (isSource ? quelleId : zielId) = query->Fields(1).AsInteger();
            (isSource ? impact.Source : impact.Target) = query->Fields(2).AsString();
        } else if (kind == QLatin1String("C")) {
            // A count per step, in the order of the steps.
            for (int i = 0; i < steps.size(); ++i)
                counts.*steps[i].Count += query->Fields(firstCount + i).AsInteger();
            // Parties with that door matter only if the schema has the unique index; otherwise the
            // target may hold several.
            doorTaken = m_doorIsUnique && query->Fields(firstCount + int(steps.size())).AsInteger() > 0;
            leftBehind = leftBehindRows(query, firstCount + int(steps.size()) + 1);
        } else {
            designations << QStringList{kind, query->Fields(2).AsString(), query->Fields(3).AsString()};
        }
    }
    query->Close();
    // The conversion looks for the target only once it has the source.
    if (!impact.SourceFound) {
        // The one statement has looked for both objects, so a target it found is taken back here.
        impact.TargetFound = false;
        impact.Target.clear();
        return impact;
    }
    if (!impact.TargetFound)
        return impact;
    // Reached when two different entries lead to the same object, for example "12" and "12 ".
    if (quelleId == zielId) {
        impact.SameObject = true;
        return impact;
    }
    // Copied only now, so that an impact with a missing or identical object carries no counts that
    // mean nothing.
    impact.DoorTooLong = doorTooLong;
    impact.Counts = counts;
    impact.DoorTaken = doorTaken;
    impact.LeftBehind = leftBehind;
    // Comes last, because it adds the renames to impact.Counts, which the assignment above would
    // overwrite.
    readDesignations(impact, designations, lfdNr);
    return impact;
}

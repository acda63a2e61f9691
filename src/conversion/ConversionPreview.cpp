#include "conversion/ConversionPreview.h"

#include "db/QXQuery.h"
#include "db/QXTransaction.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Texts compare as the database compares them: trailing blanks do not count.
QString comparable(const QString &text)
{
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
    const qsizetype where = sql.indexOf(QStringLiteral("WHERE"), 0, Qt::CaseInsensitive);
    result.where = sql.mid(where);
    result.column = result.where.mid(5).section(u'=', 0, 0).trimmed().toUpper();
    return result;
}

// A name the statement may carry as it stands (dialect 1 has no quoted
// names).
bool plainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    return plain.match(name).hasMatch();
}

// A lookup by object number with its parameter :Objekt renamed.
QString withObjectParam(const QString &select, const QString &param)
{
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
    for (const TLeftBehindRows &rows : LeftBehind)
        if (rows.Rows != 0)
            return true;
    return false;
}

bool TUnconvertedReference::BlocksDelete() const
{
    return DeleteRule == QLatin1String("RESTRICT") || DeleteRule == QLatin1String("NO ACTION");
}

ConversionPreview::ConversionPreview(TDMObjektAlsPartei *module)
    : QObject(module)
    , m_module(module)
{
    setObjectName(QStringLiteral("ConversionPreview"));
}

TQXQuery *ConversionPreview::makeQuery(const QString &sql)
{
    auto *query = new TQXQuery(this);
    query->SetSQL(sql);
    query->SetOptions(TQXQuery::qoStartTransaction);
    return query;
}

QList<TQXQuery *> ConversionPreview::Statements() const
{
    QList<TQXQuery *> result;
    for (TQXQuery *query : {m_objects, m_counts, m_designations})
        if (query)
            result << query;
    return result;
}

void ConversionPreview::readCatalog()
{
    if (m_catalogRead)
        return;
    // The catalog in one statement, a row kind in front: FK, every foreign
    // key on Objekt (table, column, Objekt's column, rule); COL, columns
    // named OBJEKT, which hold object numbers too with or without a key;
    // DOOR, whether a unique key over object and door refuses a second party
    // with a door; SIZE, what the door and the designations may hold (text is
    // one byte a character).
    TQXQuery catalog;
    catalog.SetTransaction(m_module->Transaction());
    catalog.SetOptions(TQXQuery::qoStartTransaction);
    catalog.SetSQL(QStringLiteral(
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
    QList<TUnconvertedReference> found;
    QStringList objectColumns;
    for (catalog.ExecQuery(); !catalog.Eof(); catalog.Next()) {
        const QString kind = catalog.Fields(0).AsString();
        const QString table = catalog.Fields(1).AsString();
        const int number = catalog.Fields(5).AsInteger();
        if (kind == QLatin1String("FK"))
            found << TUnconvertedReference{table, catalog.Fields(2).AsString(), catalog.Fields(3).AsString(),
                                           catalog.Fields(4).AsString()};
        else if (kind == QLatin1String("COL"))
            objectColumns << table;
        else if (kind == QLatin1String("DOOR"))
            m_doorIsUnique = number > 0;
        else if (table == QLatin1String("PARTEI"))
            m_doorSize = number;
        else
            m_designationSizes[table] = number;
    }
    catalog.Close();
    for (const QString &table : std::as_const(objectColumns)) {
        const bool keyed = std::any_of(found.cbegin(), found.cend(), [&](const TUnconvertedReference &r) {
            return r.Table == table && r.Column == QLatin1String("OBJEKT");
        });
        if (!keyed && table != QLatin1String("OBJEKT"))
            found << TUnconvertedReference{table, QStringLiteral("OBJEKT"), QStringLiteral("NUMMER"), {}};
    }

    // Counted exactly as the conversion selects its rows.
    QStringList counts;
    for (const TConversionStepDef &def : conversionSteps()) {
        const Repointing step = repointing((m_module->*def.Query.Member)->SQL());
        found.removeIf([&](const TUnconvertedReference &r) {
            return r.Table == def.Table && r.Column == step.column
                   && r.ObjectColumn == QLatin1String("NUMMER");
        });
        counts << QStringLiteral("(SELECT COUNT(*) FROM %1 %2)").arg(def.Table, step.where);
    }
    counts << QStringLiteral("(SELECT COUNT(*) FROM PARTEI WHERE Objekt=:Nummer AND WgsNr=:Tuer)");
    m_references = found;

    // Source and target found by the conversion's own lookups, in one go.
    m_objects = makeQuery(
        QStringLiteral("SELECT 'Q', ID, NUMMER FROM (\n%1)\nUNION ALL\nSELECT 'Z', ID, NUMMER FROM (\n%2)")
            .arg(withObjectParam(m_module->TAQuelle->SelectSQL(), QStringLiteral(":Quelle")),
                 withObjectParam(m_module->TAZiel->SelectSQL(), QStringLiteral(":Ziel"))));

    m_designations = makeQuery(QStringLiteral(
        "SELECT 'RAUCHFANG', Objekt, Bezeichnung FROM Rauchfang WHERE Objekt=:AlteNummer OR Objekt=:Nummer\n"
        "UNION ALL\n"
        "SELECT 'FEUERSTAETTE', Objekt, Bezeichnung FROM Feuerstaette\n"
        "WHERE Objekt=:AlteNummer OR Objekt=:Nummer"));
    QStringList leftBehind;
    for (const TUnconvertedReference &r : std::as_const(m_references)) {
        if (!plainName(r.Table) || !plainName(r.Column))
            continue;
        const QString param = r.ObjectColumn == QLatin1String("ID") ? QStringLiteral(":QuelleID")
                                                                    : QStringLiteral(":AlteNummer");
        leftBehind << QStringLiteral("(SELECT COUNT(*) FROM %1 WHERE %2=%3)").arg(r.Table, r.Column, param);
    }
    if (!leftBehind.isEmpty())
        m_leftBehind = makeQuery(QStringLiteral("SELECT ") + leftBehind.join(QStringLiteral(",\n"))
                                 + " FROM RDB$DATABASE");
    // The look ahead reads what the conversion would leave behind with its
    // counts, in one go.
    m_counts = makeQuery(QStringLiteral("SELECT ") + (counts + leftBehind).join(QStringLiteral(",\n"))
                         + " FROM RDB$DATABASE");
    m_catalogRead = true;
}

const QList<TUnconvertedReference> &ConversionPreview::UnconvertedReferences()
{
    readCatalog();
    return m_references;
}

void ConversionPreview::setLeftBehindParams(TQXQuery *query, const QString &alteNummer, int quelleId)
{
    if (TQXSQLVar *number = query->FindParam(QStringLiteral("ALTENUMMER")))
        number->SetAsString(alteNummer);
    if (TQXSQLVar *id = query->FindParam(QStringLiteral("QUELLEID")))
        id->SetAsInteger(quelleId);
}

QList<TLeftBehindRows> ConversionPreview::leftBehindRows(TQXQuery *query, int firstColumn)
{
    QList<TLeftBehindRows> result;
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
        if (r.BlocksDelete || r.Rows == 0)
            continue;
        if (r.Rows < 0)
            return QStringLiteral("Umwandlung abgelehnt: Die Tabelle %1 verweist auf Objekte, wird von der "
                                  "Umwandlung nicht umgehängt und kann nicht geprüft werden.")
                .arg(r.Table);
        const auto rule =
            std::find_if(m_references.cbegin(), m_references.cend(),
                         [&](const TUnconvertedReference &ref) { return ref.Table == r.Table; });
        const bool cascades = rule != m_references.cend() && rule->DeleteRule == QLatin1String("CASCADE");
        return QStringLiteral("Umwandlung abgelehnt: Die Tabelle %1 hat %2 zum Quellobjekt %3, die die "
                              "Umwandlung nicht umhängt.\n%4")
            .arg(r.Table, rows(r.Rows), alteNummer,
                 cascades ? QStringLiteral("Sie würden mit dem Quellobjekt gelöscht.")
                          : QStringLiteral("Sie blieben ohne ihr Objekt zurück."));
    }
    return {};
}

void ConversionPreview::readDesignations(TConversionImpact &impact, int lfdNr)
{
    m_designations->SetTransaction(m_module->Transaction());
    m_designations->ParamByName(QStringLiteral("ALTENUMMER")).SetAsString(impact.Source);
    m_designations->ParamByName(QStringLiteral("NUMMER")).SetAsString(impact.Target);
    struct Designations
    {
        QStringList source;
        QSet<QString> target;
    };
    QMap<QString, Designations> tables;
    const QString target = comparable(impact.Target);
    for (m_designations->ExecQuery(); !m_designations->Eof(); m_designations->Next()) {
        Designations &d = tables[m_designations->Fields(0).AsString()];
        const QString designation = m_designations->Fields(2).AsString();
        if (comparable(m_designations->Fields(1).AsString()) == target)
            d.target.insert(comparable(designation));
        else
            d.source << designation;
    }
    m_designations->Close();
    const QString prefix = designationPrefix(lfdNr);
    // The chimneys first, as the conversion renames them.
    for (const char *table : {"RAUCHFANG", "FEUERSTAETTE"}) {
        const Designations &d = tables.value(QLatin1String(table));
        const int size = m_designationSizes.value(QLatin1String(table));
        QSet<QString> source;
        for (const QString &designation : d.source)
            source.insert(comparable(designation));
        for (const QString &designation : d.source) {
            if (!d.target.contains(comparable(designation)))
                continue;
            const QString renamed = prefix + designation;
            // Taken in the target, by another designation of the source, or
            // longer than the column: the conversion fails.
            const bool clashes = d.target.contains(comparable(renamed))
                                 || source.contains(comparable(renamed)) || comparable(renamed).size() > size;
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
        impact.SameObject = true;
        return impact;
    }
    int quelleId = 0;
    int zielId = 0;
    m_objects->SetTransaction(m_module->Transaction());
    m_objects->ParamByName(QStringLiteral("QUELLE")).SetAsString(quelle);
    m_objects->ParamByName(QStringLiteral("ZIEL")).SetAsString(ziel);
    for (m_objects->ExecQuery(); !m_objects->Eof(); m_objects->Next()) {
        const bool isSource = m_objects->Fields(0).AsString() == QLatin1String("Q");
        (isSource ? impact.SourceFound : impact.TargetFound) = true;
        (isSource ? quelleId : zielId) = m_objects->Fields(1).AsInteger();
        (isSource ? impact.Source : impact.Target) = m_objects->Fields(2).AsString();
    }
    m_objects->Close();
    // The conversion looks for the target only once it has the source.
    if (!impact.SourceFound) {
        impact.TargetFound = false;
        impact.Target.clear();
        return impact;
    }
    if (!impact.TargetFound)
        return impact;
    if (quelleId == zielId) {
        impact.SameObject = true;
        return impact;
    }

    m_counts->SetTransaction(m_module->Transaction());
    setLeftBehindParams(m_counts, impact.Source, quelleId);
    m_counts->ParamByName(QStringLiteral("NUMMER")).SetAsString(impact.Target);
    // A door that does not fit is no party's door.
    impact.DoorTooLong = comparable(tuer).size() > m_doorSize;
    if (impact.DoorTooLong)
        m_counts->ParamByName(QStringLiteral("TUER")).Clear();
    else
        m_counts->ParamByName(QStringLiteral("TUER")).SetAsString(tuer);
    m_counts->ExecQuery();
    // A count per step, in the order of the steps.
    const QList<TConversionStepDef> &steps = conversionSteps();
    for (int i = 0; i < steps.size(); ++i)
        impact.Counts.*steps[i].Count += m_counts->Fields(i).AsInteger();
    impact.DoorTaken = m_doorIsUnique && m_counts->Fields(int(steps.size())).AsInteger() > 0;
    impact.LeftBehind = leftBehindRows(m_counts, int(steps.size()) + 1);
    m_counts->Close();

    readDesignations(impact, lfdNr);
    return impact;
}

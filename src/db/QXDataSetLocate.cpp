// Locate and sort of a dataset's fetched rows.
#include "db/QXDataSet.h"

#include "db/QXClient.h"
#include "db/QXLocateIndex.h"
#include "db/QXRowStore.h"
#include "db/QXUserFeedback.h"

#include <algorithm>
#include <climits>

namespace qx {

// Keeps the sorted texts in m_keys and their row numbers in a tree of minimums. The leaves start
// at m_size and each inner node holds the smaller of its two children. With 3 keys the leaves are
// 3 to 5, the inner nodes 1 and 2, and slot 0 is unused. INT_MAX stands for no row.
LocateIndex::LocateIndex(int field, bool caseInsensitive, std::vector<std::pair<QString, int>> keys)
    : m_field(field)
    , m_caseInsensitive(caseInsensitive)
{
    // Lists ordered by the field come sorted already.
    if (!std::is_sorted(keys.begin(), keys.end()))
        std::sort(keys.begin(), keys.end());
    m_size = static_cast<int>(keys.size());
    m_keys.reserve(keys.size());
    m_tree.assign(2 * std::max(m_size, 1), INT_MAX);
    for (int i = 0; i < m_size; ++i) {
        m_keys.push_back(std::move(keys[i].first));
        m_tree[m_size + i] = keys[i].second;
    }
    for (int i = m_size - 1; i > 0; --i)
        m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
}

// Smallest row number among the keys from..to-1, in logarithmic time. Both ends climb the tree,
// and a node is taken where its parent would reach outside the range. With the rows 7, 2, 5 in the
// leaves, minRow(1, 3) starts at 4 and 6, climbs to 2 and 3 and takes node 2, which holds 2.
int LocateIndex::minRow(int from, int to) const
{
    int result = INT_MAX;
    for (int l = from + m_size, r = to + m_size; l < r; l /= 2, r /= 2) {
        if (l & 1)
            result = std::min(result, m_tree[l++]);
        if (r & 1)
            result = std::min(result, m_tree[--r]);
    }
    return result;
}

// Equal keys, or keys with the same beginning, lie next to each other in sorted order, so the
// matches form one range. Its smallest row is the one a scan from the top would meet first. For a
// case-insensitive index the caller must pass the key in upper case.
int LocateIndex::find(const QString &key, bool partial) const
{
    const auto lo = std::lower_bound(m_keys.begin(), m_keys.end(), key);
    const auto hi =
        partial ? std::partition_point(lo, m_keys.end(), [&](const QString &k) { return k.startsWith(key); })
                : std::upper_bound(lo, m_keys.end(), key);
    if (lo == hi)
        return -1;
    const int row = minRow(static_cast<int>(lo - m_keys.begin()), static_cast<int>(hi - m_keys.begin()));
    // INT_MAX comes back when all matching rows were removed, since their texts stay in m_keys.
    return row == INT_MAX ? -1 : row;
}

// Marks the row's leaf as removed and moves higher row numbers down by one, then rebuilds the
// minimums. The INT_MAX test keeps earlier marks from being counted down into row numbers.
void LocateIndex::removeRow(int row)
{
    for (int i = m_size; i < 2 * m_size; ++i) {
        if (m_tree[i] == row)
            m_tree[i] = INT_MAX;
        else if (m_tree[i] > row && m_tree[i] != INT_MAX)
            --m_tree[i];
    }
    for (int i = m_size - 1; i > 0; --i)
        m_tree[i] = std::min(m_tree[2 * i], m_tree[2 * i + 1]);
}

} // namespace qx

// Whether the values of `fields` (read through `valueOf`) match the keys.
// NULL never matches; a value that cannot take the key's type does not match.
template<typename ValueOf>
static bool keysMatch(const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options,
                      ValueOf valueOf)
{
    for (int i = 0; i < fields.size(); ++i) {
        // A key list shorter than the field list gives an invalid variant here, which counts as
        // NULL and so does not match.
        const QVariant key = keys.value(i);
        QVariant value = valueOf(fields[i]);
        if (key.isNull() || value.isNull())
            return false;
        // The value takes the key's type, not the other way round: a number 5 matches the text key
        // "5".
        if (!value.convert(key.metaType()))
            return false;
        // Case and partial matching apply to text fields only; other fields must be equal.
        if (fields[i]->holdsText()) {
            QString fv = value.toString();
            QString kv = key.toString();
            if (options & loCaseInsensitive) {
                fv = fv.toUpper();
                kv = kv.toUpper();
            }
            if ((options & loPartialKey) ? !fv.startsWith(kv) : fv != kv)
                return false;
        } else if (value != key) {
            return false;
        }
    }
    return true;
}

bool TQXDataSet::rowMatches(int row, const QList<TQXField *> &fields, const QVariantList &keys,
                            TLocateOptions options) const
{
    return keysMatch(fields, keys, options,
                     [&](const TQXField *f) { return f->fromStored(storedValueAt(row, f)); });
}

// Returns the first matching row, or -1. One text field with a string key goes through the index;
// everything else is compared row by row.
int TQXDataSet::searchRows(const QList<TQXField *> &fields, const QVariantList &keys, TLocateOptions options)
{
    FetchAll();
    if (fields.size() == 1 && fields[0]->holdsText() && keys.value(0).typeId() == QMetaType::QString) {
        // a sorted index of the field's texts, built on first use
        if (keys.value(0).isNull())
            return -1;
        const bool ci = options & loCaseInsensitive;
        const qx::LocateIndex *index = locateIndex(fields[0]->Index(), ci);
        // The index holds upper-case texts when case is ignored, so the key has to be changed the
        // same way.
        const QString key = ci ? keys.value(0).toString().toUpper() : keys.value(0).toString();
        return index->find(key, options & loPartialKey);
    }
    for (int row = 0; row < m_rows->count(); ++row) {
        if (rowMatches(row, fields, keys, options))
            return row;
    }
    return -1;
}

// Keeps one index for each pair of field and case rule. The pointer is valid only until m_indexes
// is cleared, as Post() and sortRows() do.
qx::LocateIndex *TQXDataSet::locateIndex(int field, bool caseInsensitive)
{
    for (const auto &index : m_indexes) {
        if (index->field() == field && index->caseInsensitive() == caseInsensitive)
            return index.get();
    }
    std::vector<std::pair<QString, int>> entries;
    entries.reserve(m_rows->count());
    for (int row = 0; row < m_rows->count(); ++row) {
        // NULL rows stay out of the index, which agrees with keysMatch(), where NULL matches
        // nothing.
        if (m_rows->isNull(row, field))
            continue;
        QString text = qx::fromDb(m_rows->bytesAt(row, field));
        entries.emplace_back(caseInsensitive ? text.toUpper() : std::move(text), row);
    }
    m_indexes.push_back(std::make_unique<qx::LocateIndex>(field, caseInsensitive, std::move(entries)));
    return m_indexes.back().get();
}

// Builds the index ahead of the first Locate. True means a new one was built; false also comes
// back when it already existed.
bool TQXDataSet::PrepareLocate(const QString &field, TLocateOptions options)
{
    if (m_state != dsBrowse)
        return false;
    const TQXField *f = FieldByName(field);
    if (!f->holdsText())
        return false;
    FetchAll();
    const size_t built = m_indexes.size();
    locateIndex(f->Index(), options & loCaseInsensitive);
    return m_indexes.size() != built;
}

bool TQXDataSet::Locate(const QString &keyFields, const QVariant &keyValues, TLocateOptions options)
{
    if (m_state == dsInactive)
        throw EQXDatabaseError::library(this, QStringLiteral("Locate: Die Datenmenge ist geschlossen"));
    QList<TQXField *> fields;
    for (const QString &name : keyFields.split(u';', Qt::SkipEmptyParts))
        fields.append(FieldByName(name.trimmed()));
    // A single field takes keyValues as it is; several fields, as in "NAME;CITY", need a list with
    // one value for each.
    const QVariantList keys = fields.size() == 1 ? QVariantList{keyValues} : keyValues.toList();
    // The record the dataset stands on, also one being edited or inserted,
    // is tried first; a match neither moves nor posts.
    const bool onRecord = m_current >= 0 || m_state == dsEdit || m_state == dsInsert;
    if (onRecord && keysMatch(fields, keys, options, [](const TQXField *f) { return f->Value(); }))
        return true;
    if (!checkBrowse("Locate"))
        return false;
    const int row = searchRows(fields, keys, options);
    if (row < 0)
        return false;
    m_eof = m_bof = false;
    scrollTo(row);
    return true;
}

// Sorts the fetched rows in memory. The sort is stable, so rows with equal keys keep their order.
void TQXDataSet::sortRows(const QStringList &fieldNames, const QList<bool> &ascending)
{
    FetchAll();
    QList<TQXField *> fields;
    for (const QString &name : fieldNames)
        fields.append(FieldByName(name));
    const int n = RecordCount();
    // The keys are read once in advance, so the comparisons need not convert the stored values
    // again and again.
    std::vector<QVariantList> keys(n);
    for (int row = 0; row < n; ++row) {
        for (TQXField *f : std::as_const(fields))
            keys[row].append(f->fromStored(storedValueAt(row, f)));
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        for (int k = 0; k < fields.size(); ++k) {
            const QVariant &x = keys[a][k];
            const QVariant &y = keys[b][k];
            int c;
            // NULL counts as smaller than any value, so it comes first ascending and last
            // descending; two NULLs are equal.
            if (x.isNull() || y.isNull())
                c = int(!x.isNull()) - int(!y.isNull());
            else if (fields[k]->holdsText())
                c = QString::localeAwareCompare(x.toString(), y.toString());
            else {
                const QPartialOrdering o = QVariant::compare(x, y);
                c = o == QPartialOrdering::Less ? -1 : o == QPartialOrdering::Greater ? 1 : 0;
            }
            if (c != 0)
                return ascending.value(k, true) ? c < 0 : c > 0;
        }
        return false;
    });
    m_rows->permute(order);
    // The indexes hold row numbers, which the new order has made wrong.
    m_indexes.clear();
    const int current = m_current;
    // order lists the old row numbers in their new sequence, so the current record is now where
    // its old number stands: with order 2, 0, 1, row 0 becomes row 1.
    if (current >= 0)
        m_current = static_cast<int>(std::find(order.begin(), order.end(), current) - order.begin());
    Q_EMIT reset();
    Q_EMIT scrolled();
}

void TQXDataSet::DoSort(const QStringList &fields, const QList<bool> &ascending)
{
    if (!checkBrowse("Sort"))
        return;
    QXWaitCursor wait;
    sortRows(fields, ascending);
}

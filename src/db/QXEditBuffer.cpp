/*
 * Holds the one record being edited or inserted as stored values, indexed like the field list. An
 * edit copies them from a cached row, an insert starts with NULLs, and cells() turns them back
 * into a cache row.
 */
#include "db/QXEditBuffer.h"

#include "db/QXField.h"
#include "db/QXRowStore.h"

namespace qx {

void EditBuffer::beginEdit(const QList<TQXField *> &fields, const RowStore &rows, int row)
{
    m_values.clear();
    for (int f = 0; f < fields.size(); ++f)
        m_values.push_back(fields[f]->storedOf(rows.cellAt(row, f)));
    m_insertAt = -1;
    m_active = true;
}

void EditBuffer::beginInsert(const QList<TQXField *> &fields, int insertAt)
{
    m_values.clear();
    for (const TQXField *field : fields)
        m_values.push_back(field->storedNull());
    m_insertAt = insertAt;
    m_active = true;
}

void EditBuffer::clear()
{
    m_values.clear();
    m_insertAt = -1;
    m_active = false;
}

// The buffer must be active with the same field list. holders is sized before the loop, because
// growing it later would move the byte arrays the cells rely on.
std::vector<Cell> EditBuffer::cells(const QList<TQXField *> &fields, std::vector<QByteArray> &holders) const
{
    const int n = static_cast<int>(fields.size());
    std::vector<Cell> result(n);
    holders.resize(n);
    for (int f = 0; f < n; ++f)
        result[f] = fields[f]->cellOf(m_values[f], holders[f]);
    return result;
}

} // namespace qx

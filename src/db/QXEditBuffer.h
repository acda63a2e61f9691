#pragma once

// The record a dataset is editing or inserting. Internal to src/db.

#include <QByteArray>
#include <QList>
#include <QVariant>
#include <vector>

class TQXField;

namespace qx {

class RowStore;
struct Cell;

class EditBuffer
{
public:
    // Starts with the values of `row` (an edit) or with every field NULL and
    // the row the new record goes to (an insert).
    void beginEdit(const QList<TQXField *> &fields, const RowStore &rows, int row);
    void beginInsert(const QList<TQXField *> &fields, int insertAt);
    void clear();

    bool active() const { return m_active; }
    // Whether it holds the current row's values (an edit, not a new record).
    bool editsCurrentRow() const { return m_active && m_insertAt < 0; }
    int insertAt() const { return m_insertAt; }

    // The stored value of field `f`.
    QVariant &operator[](int f) { return m_values[f]; }
    const QVariant &operator[](int f) const { return m_values[f]; }

    // The record as cells of the row cache; `holders` keep their bytes.
    std::vector<Cell> cells(const QList<TQXField *> &fields, std::vector<QByteArray> &holders) const;

private:
    std::vector<QVariant> m_values;
    int m_insertAt = -1;
    bool m_active = false;
};

} // namespace qx

#pragma once

// The row cache of a dataset: one compact byte block per row (size, null
// bits, one slot per field as wide as its type needs, then the bytes of its
// texts). Internal to src/db.

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace qx {

enum class SlotKind : std::uint8_t { Int32, Int64, Double, DateTime, Bytes, Bool };

// One value on its way into a row; `bytes` must outlive the encoding.
struct Cell
{
    bool null = true;
    qint64 i = 0;
    double d = 0;
    QByteArrayView bytes;
};

class RowStore
{
public:
    explicit RowStore(std::vector<SlotKind> slots);

    int count() const { return static_cast<int>(m_rows.size()); }
    int fieldCount() const { return static_cast<int>(m_slots.size()); }
    SlotKind slot(int field) const { return m_slots[field]; }

    void append(const Cell *cells) { m_rows.push_back(encode(cells)); }
    void insert(int at, const Cell *cells) { m_rows.insert(m_rows.begin() + at, encode(cells)); }
    void replace(int at, const Cell *cells);
    void remove(int at);
    // Reorders the rows: new row i is old row order[i].
    void permute(const std::vector<int> &order);

    bool isNull(int row, int field) const;
    qint64 intAt(int row, int field) const;
    double doubleAt(int row, int field) const;
    QByteArrayView bytesAt(int row, int field) const;
    // The row's value as a cell (bytes point into the row).
    Cell cellAt(int row, int field) const;

    qint64 bytes() const { return m_bytes; }

private:
    using Row = std::unique_ptr<char[]>;
    Row encode(const Cell *cells);
    const char *slotPtr(int row, int field) const { return m_rows[row].get() + m_offset[field]; }
    static std::uint32_t sizeOf(const Row &row);

    std::vector<SlotKind> m_slots;
    std::vector<int> m_offset;    // of each field's slot in the row
    std::vector<int> m_prevBytes; // the text field before each text field, -1 for the first
    int m_nullBytes;
    int m_fixed;
    std::vector<Row> m_rows;
    qint64 m_bytes = 0;
};

} // namespace qx

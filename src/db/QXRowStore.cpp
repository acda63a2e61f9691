/*
 * Packs each row into one heap block and reads single fields back from it. The constructor fixes
 * the slot offsets for all rows; encode() fills a block by them, and the readers use the same
 * offsets. A text slot holds no length, only the position where its bytes end, so a text's start
 * comes from the text field before it. Callers must pass valid row and field numbers and use the
 * reader that fits the slot kind, as nothing here checks them.
 */
#include "db/QXRowStore.h"

#include <cstring>

namespace qx {

namespace {

int widthOf(SlotKind kind)
{
    switch (kind) {
    case SlotKind::Bool:
        return 1;
    case SlotKind::Int32:
    case SlotKind::Bytes:
        return 4; // texts: where their bytes end
    default:
        return 8;
    }
}

} // namespace

// Example: Int32, Bytes, Bool, Bytes need one null byte, so the slots start at 5, 9, 13 and 14 and
// the texts at m_fixed = 18. The second text's m_prevBytes entry is 1, the first's is -1.
RowStore::RowStore(std::vector<SlotKind> slots)
    : m_slots(std::move(slots))
    , m_nullBytes((static_cast<int>(m_slots.size()) + 7) / 8)
{
    int offset = 4 + m_nullBytes;
    int prev = -1;
    for (size_t f = 0; f < m_slots.size(); ++f) {
        m_offset.push_back(offset);
        offset += widthOf(m_slots[f]);
        m_prevBytes.push_back(m_slots[f] == SlotKind::Bytes ? prev : -1);
        if (m_slots[f] == SlotKind::Bytes)
            prev = static_cast<int>(f);
    }
    m_fixed = offset;
}

std::uint32_t RowStore::sizeOf(const Row &row)
{
    // Slots are packed without padding and may be unaligned, so numbers are copied with memcpy
    // here and in the other readers.
    std::uint32_t size;
    std::memcpy(&size, row.get(), 4);
    return size;
}

RowStore::Row RowStore::encode(const Cell *cells)
{
    const int n = fieldCount();
    size_t size = m_fixed;
    for (int f = 0; f < n; ++f) {
        if (m_slots[f] == SlotKind::Bytes && !cells[f].null)
            size += cells[f].bytes.size();
    }
    Row row(new char[size]);
    char *p = row.get();
    const auto total = static_cast<std::uint32_t>(size);
    std::memcpy(p, &total, 4);
    // new char[] leaves the block uninitialised, and the loop below only sets null bits.
    std::memset(p + 4, 0, m_nullBytes);
    std::uint32_t end = m_fixed;
    for (int f = 0; f < n; ++f) {
        const Cell &c = cells[f];
        char *slot = p + m_offset[f];
        if (c.null)
            p[4 + f / 8] |= char(1 << (f % 8));
        switch (m_slots[f]) {
        case SlotKind::Double:
            std::memcpy(slot, &c.d, 8);
            break;
        case SlotKind::Bytes:
            if (!c.null && !c.bytes.isEmpty()) {
                std::memcpy(p + end, c.bytes.data(), c.bytes.size());
                end += static_cast<std::uint32_t>(c.bytes.size());
            }
            // Written for null and empty texts too, since the next text starts here. With m_fixed
            // = 18, "abc" and "de" store 21 and 23.
            std::memcpy(slot, &end, 4);
            break;
        case SlotKind::Int32: {
            const auto x = static_cast<std::int32_t>(c.i);
            std::memcpy(slot, &x, 4);
            break;
        }
        case SlotKind::Bool:
            *slot = char(c.i != 0);
            break;
        default:
            std::memcpy(slot, &c.i, 8);
            break;
        }
    }
    // Counts the new block for append(), insert() and replace() alike; replace() and remove() only
    // subtract the old one.
    m_bytes += static_cast<qint64>(size);
    return row;
}

void RowStore::replace(int at, const Cell *cells)
{
    // the cells may point into the old row: it goes only after the new one is built
    Row row = encode(cells);
    // The old size must be read before the assignment below frees that block.
    m_bytes -= sizeOf(m_rows[at]);
    m_rows[at] = std::move(row);
}

void RowStore::remove(int at)
{
    m_bytes -= sizeOf(m_rows[at]);
    m_rows.erase(m_rows.begin() + at);
}

// `order` must name each old row exactly once: a repeated index would yield an empty row pointer,
// a left-out one would lose its row. The blocks themselves don't move, so m_bytes stays right.
void RowStore::permute(const std::vector<int> &order)
{
    std::vector<Row> rows;
    rows.reserve(m_rows.size());
    for (int old : order)
        rows.push_back(std::move(m_rows[old]));
    m_rows = std::move(rows);
}

// The null bits follow the 4 size bytes: field 10 is bit 2 of byte 5.
bool RowStore::isNull(int row, int field) const { return (m_rows[row][4 + field / 8] >> (field % 8)) & 1; }

qint64 RowStore::intAt(int row, int field) const
{
    const char *slot = slotPtr(row, field);
    switch (m_slots[field]) {
    case SlotKind::Int32: {
        std::int32_t x;
        std::memcpy(&x, slot, 4);
        return x;
    }
    case SlotKind::Bool:
        return *slot != 0;
    default: {
        qint64 x;
        std::memcpy(&x, slot, 8);
        return x;
    }
    }
}

double RowStore::doubleAt(int row, int field) const
{
    double x;
    std::memcpy(&x, slotPtr(row, field), 8);
    return x;
}

// The view points into the row's block, so it ends when that row is replaced or removed. Inserting
// or reordering rows moves only the pointers to the blocks and leaves it valid.
QByteArrayView RowStore::bytesAt(int row, int field) const
{
    std::uint32_t begin = m_fixed, end;
    if (m_prevBytes[field] >= 0)
        std::memcpy(&begin, slotPtr(row, m_prevBytes[field]), 4);
    std::memcpy(&end, slotPtr(row, field), 4);
    return QByteArrayView(m_rows[row].get() + begin, end - begin);
}

Cell RowStore::cellAt(int row, int field) const
{
    Cell c;
    c.null = isNull(row, field);
    if (c.null)
        return c;
    switch (m_slots[field]) {
    case SlotKind::Double:
        c.d = doubleAt(row, field);
        break;
    case SlotKind::Bytes:
        c.bytes = bytesAt(row, field);
        break;
    default:
        c.i = intAt(row, field);
        break;
    }
    return c;
}

} // namespace qx

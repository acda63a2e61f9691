#pragma once

// The sorted per-field index that answers a dataset's text lookups. Internal
// to src/db.

#include <QString>
#include <utility>
#include <vector>

namespace qx {

// Text keys of one field in sorted order with their rows; finds the first
// row (in dataset order) whose key equals or begins with a given key.
class LocateIndex
{
public:
    LocateIndex(int field, bool caseInsensitive, std::vector<std::pair<QString, int>> keys);
    int field() const { return m_field; }
    bool caseInsensitive() const { return m_caseInsensitive; }
    int find(const QString &key, bool partial) const;
    // The row left the dataset: its key finds nothing, later rows move up one.
    void removeRow(int row);

private:
    int minRow(int from, int to) const;

    int m_field;
    bool m_caseInsensitive;
    std::vector<QString> m_keys;
    std::vector<int> m_tree; // segment tree of the smallest row over the sorted order
    int m_size = 0;
};

} // namespace qx

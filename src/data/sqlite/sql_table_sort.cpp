/*
 * Sorts a list of row numbers by comparing cells in place, then moves the rows to match. Only
 * cells move; texts and blobs stay in their byte blocks and the cells' pointers remain good.
 * Because the rows are rewritten in the storage itself, a table whose storage is shared is first
 * copied through a builder, so other copies keep their order.
 */
#include "data/sqlite/sql_table_sort.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

namespace {

// NULL, numbers, texts, blobs: the order of SQLite's storage classes.
int classOf(SqlValue::Type type) {
    switch (type) {
    case SqlValue::Type::Null: return 0;
    case SqlValue::Type::Integer:
    case SqlValue::Type::Real: return 1;
    case SqlValue::Type::Text: return 2;
    case SqlValue::Type::Blob: return 3;
    }
    return 0;
}

template <typename T>
int threeWay(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// An integer against a real, exactly (as sqlite3IntFloatCompare does it).
int compareIntReal(qint64 i, double r) {
    // The bounds are -2^63 and 2^63. Beyond them the cast below would be undefined; 2^63 itself is
    // excluded because the largest qint64 is one less.
    if (r < -9223372036854775808.0) return 1;
    if (r >= 9223372036854775808.0) return -1;
    const auto y = static_cast<qint64>(r);
    if (i != y) return threeWay(i, y);
    // The whole parts are equal, so the fraction decides: 3 against 3.5 gives -1, and -3 against
    // -3.5 gives 1. A real with a fraction is below 2^53 in size, so converting i loses nothing
    // here.
    return threeWay(static_cast<double>(i), r);
}

int compareBytes(const char* a, qint32 aLength, const char* b, qint32 bLength) {
    // memcmp compares bytes as unsigned. When one value is the beginning of the other, the shorter
    // comes first: "ab" before "abc".
    const int common = std::memcmp(a, b, static_cast<size_t>(std::min(aLength, bLength)));
    return common != 0 ? common : threeWay(aLength, bLength);
}

}  // namespace

int SqlTableSort::compareCells(const SqlTable::Cell& a, const SqlTable::Cell& b) {
    const int aClass = classOf(a.type);
    const int bClass = classOf(b.type);
    if (aClass != bClass) return threeWay(aClass, bClass);
    switch (a.type) {
    case SqlValue::Type::Null: return 0;
    case SqlValue::Type::Integer:
        return b.type == SqlValue::Type::Integer ? threeWay(a.integer, b.integer) : compareIntReal(a.integer, b.real);
    case SqlValue::Type::Real:
        // The helper takes the integer first, so the arguments are swapped and the sign turned
        // back.
        return b.type == SqlValue::Type::Real ? threeWay(a.real, b.real) : -compareIntReal(b.integer, a.real);
    case SqlValue::Type::Text:
    case SqlValue::Type::Blob: return compareBytes(a.bytes, a.length, b.bytes, b.length);
    }
    return 0;
}

// The table comes by value: a caller that moves its only copy in avoids the duplicate made below,
// while one that keeps a copy causes it.
SqlTable SqlTableSort::sorted(SqlTable table, int column, bool ascending) {
    const qsizetype rows = table.size();
    const int width = table.columnCount();
    if (rows < 2 || column < 0 || column >= width) return table;
    // Copies read from the same storage: give this one storage of its own.
    if (table.m_storage.use_count() > 1) {
        SqlTable::Builder copy(table.columns());
        for (qsizetype r = 0; r < rows; ++r) {
            for (int c = 0; c < width; ++c) copy.append(table.value(r, c));
            copy.endRow();
        }
        table = copy.finish();
    }

    std::vector<quint32> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&table, column, ascending](quint32 a, quint32 b) {
        const int c = compareCells(table.cell(a, column), table.cell(b, column));
        // Descending flips the test instead of reversing the result, so that equal rows keep their
        // order in both directions.
        return ascending ? c < 0 : c > 0;
    });

    // Row `order[i]` goes to place i, cycle by cycle, one row held aside. The
    // storage was made writable by the builder and is owned by this table
    // alone.
    const auto cellAt = [&table](qsizetype row, int c) -> SqlTable::Cell& {
        return const_cast<SqlTable::Cell&>(table.cell(row, c));
    };
    std::vector<SqlTable::Cell> held(static_cast<size_t>(width));
    std::vector<bool> placed(static_cast<size_t>(rows), false);
    for (qsizetype start = 0; start < rows; ++start) {
        if (placed[static_cast<size_t>(start)] || order[static_cast<size_t>(start)] == start) continue;
        for (int c = 0; c < width; ++c) held[static_cast<size_t>(c)] = cellAt(start, c);
        qsizetype to = start;
        // For the values c, a, b the order is 1, 2, 0. Row 0 (c) is held, row 1 moves to place 0
        // and row 2 to place 1; place 2 wants row 0, already overwritten, so it takes the held
        // cells.
        for (;;) {
            placed[static_cast<size_t>(to)] = true;
            const qsizetype from = order[static_cast<size_t>(to)];
            if (from == start) {
                for (int c = 0; c < width; ++c) cellAt(to, c) = held[static_cast<size_t>(c)];
                break;
            }
            for (int c = 0; c < width; ++c) cellAt(to, c) = cellAt(from, c);
            to = from;
        }
    }
    return table;
}

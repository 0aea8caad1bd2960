#pragma once

#include "data/sqlite/sql_table.h"

// Orders the rows of a table as SQLite's ORDER BY orders the values of one
// column under the BINARY collation: NULLs first, then numbers by value
// (integers and reals compared exactly), then texts by their UTF-8 bytes,
// then blobs by their bytes; descending is the reverse. Rows that compare
// equal keep the order they were read in, as they do in SQLite's sorter.
//
// Reading rows unsorted and ordering them here spares the copy of every row
// that SQLite's sorter keeps while the rows are read out of it: the table is
// the only copy, and the order costs four bytes per row.
class SqlTableSort {
public:
    // `table` with its rows in the order of `column`. The rows are moved in
    // place when the table is the only owner of its storage.
    static SqlTable sorted(SqlTable table, int column, bool ascending);

private:
    static int compareCells(const SqlTable::Cell& a, const SqlTable::Cell& b);
};

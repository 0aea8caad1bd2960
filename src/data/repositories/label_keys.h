#pragma once

#include "data/sqlite/sql_row.h"

#include <QStringList>

class SqlTable;

// The distinct non-null values of `columns` in `table`, in the order first
// met: the lookup keys whose labels one resolveLabels call gives for a grid.
// Columns the table lacks are skipped.
SqlArgs labelKeysOf(const SqlTable& table, const QStringList& columns);

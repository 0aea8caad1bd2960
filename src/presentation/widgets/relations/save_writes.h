#pragma once

#include "data/sqlite/row_write_report.h"

// What the last field save wrote, in one unit of work (the record, linked
// records, its actions): the rows by table. It belongs to the state whose
// relationsRefresh equals `relationsRefresh`.
struct SaveWrites {
    int relationsRefresh = 0;
    RowWriteReport report;
};

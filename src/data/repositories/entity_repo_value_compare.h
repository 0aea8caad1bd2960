#pragma once

#include "data/sqlite/sql_value.h"

// Whether an update really changes a stored value. Both values are read as
// numbers where they can be (the integer 5, the real 5.0 and the text " 5 "
// are one value), texts otherwise compare exactly, and a blob always counts
// as a change.
class EntityRepoValueCompare {
public:
    static bool sameFieldValue(const SqlValue& stored, const SqlValue& next);
};

#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

#include <optional>

enum class BulkUpdateMode { Constant, Computed, Clear };

// One field change of a bulk update.
struct BulkUpdateSpec {
    QString field;
    BulkUpdateMode mode = BulkUpdateMode::Constant;
    // Mode Constant: the value, already typed for the field.
    SqlValue value;
    // Mode Computed: an SQL expression over the record's own columns.
    std::optional<QString> expression;
};

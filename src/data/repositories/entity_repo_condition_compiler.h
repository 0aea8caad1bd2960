#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/field_filter.h"

#include <QString>

// Turns one filter condition over an SQL expression into SQL text with `?`
// placeholders, appending the values to bind. Values are never written into
// the text.
class EntityRepoConditionCompiler {
public:
    // Lists longer than this are bound as one JSON array read by json_each,
    // so that no statement comes near SQLite's host-parameter limit.
    static constexpr int kMaxInlineListValues = 500;

    // The condition on `expr`; an inList or notInList operand that is not a
    // list fails with an ArgumentError before anything runs.
    static QString compileFilterWithColumn(const QString& expr, const FilterSpec& filter, SqlArgs& params);

    // The SQL value bound for a JSON operand: null, 1 or 0 for booleans,
    // numbers and texts as they are, arrays and objects as their JSON text.
    static SqlValue bindValue(const MetaJson::Json& value);
};

#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"

#include <QString>

#include <optional>

// The record filter of a calendar source as an SQL condition over the table
// alias "t", with its bound values.
struct CalendarSourceFilterSql {
    QString sql;
    SqlArgs args;

    // The condition of a stored filter ({"field", "op", "value"}, op one of
    // "is_not_empty", "bool_equals", "equals"); none when the text is blank
    // or malformed, or names no safe field of the entity or an unknown op.
    static std::optional<CalendarSourceFilterSql> fromJson(const EntityMeta& entity,
                                                           const std::optional<QString>& filterJson);
};

#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/resource_rule_meta.h"

#include <optional>

// Reads rows of resource_rule and resource_rule_item leniently: NULL gives
// each column's default, a real in a number column is truncated, blank
// optional texts read as none. A number column holding text is a
// FormatException.
class ResourceRuleRows {
public:
    static ResourceRuleMeta ruleFromRow(const SqlRow& row);
    static ResourceRuleItemMeta itemFromRow(const SqlRow& row);
    // NULL or a text of only white space gives none; any other value its
    // text as stored, untrimmed.
    static std::optional<QString> nullableString(const SqlValue& value);
};

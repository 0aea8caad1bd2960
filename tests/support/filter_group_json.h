#pragma once

#include "domain/meta/filter_group.h"
#include "domain/meta/meta_json.h"

#include <optional>

// A filter group from its stored JSON; an empty text is no group.
inline std::optional<FilterGroup> group(const char* json) {
    if (!*json) return std::nullopt;
    return FilterGroup::fromJson(*MetaJson::parse(QString::fromUtf8(json)));
}

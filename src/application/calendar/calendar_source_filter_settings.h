#pragma once

#include "domain/meta/meta_json.h"

#include <QString>

#include <optional>

// The record filter of a calendar source as stored in its filter_json: a
// JSON object {"field", "op"} with "value" only when there is one.
struct CalendarSourceFilterSettings {
    QString field;
    QString op;
    std::optional<MetaJson::Json> value;

    // Compact JSON; "value" left out when none.
    QString toJsonString() const;
    // None for a blank text, malformed JSON, JSON that is not an object, or
    // an object whose "field" or "op" (each as text, trimmed) is missing or
    // empty. A null "value" reads as none.
    static std::optional<CalendarSourceFilterSettings> fromJsonString(const std::optional<QString>& text);

    bool operator==(const CalendarSourceFilterSettings&) const = default;
};

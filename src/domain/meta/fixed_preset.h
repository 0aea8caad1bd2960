#pragma once

#include "domain/meta/meta_json.h"

#include <QStringList>

#include <optional>

// The columns and totals of a collection grid. Stored as
// {"columns": [text, ...], "totals": [text, ...]}; further members (such as
// "widths" and "sort") may be present and are ignored here.
struct FixedPreset {
    QStringList columns;
    QStringList totals;

    MetaJson::Json toJson() const;
    // Needs an object whose "columns" is an array; "totals" is read when it is
    // an array and is empty otherwise. Elements are taken by their text forms.
    static std::optional<FixedPreset> fromJson(const MetaJson::Json& json);

    bool operator==(const FixedPreset&) const = default;
};

#pragma once

#include <QString>

#include <optional>

// meta_autofill.kind holds "datePlusYearMinusDay" for DatePlusYearMinusDay;
// every other text means FromLookup.
enum class AutoFillKind { FromLookup, DatePlusYearMinusDay };

QString storedName(AutoFillKind kind);
AutoFillKind autoFillKindFromString(const QString& text);
// "AutoFillKind.fromLookup": for messages and logs, never stored.
QString toString(AutoFillKind kind);

// A value filled from other values when the trigger field changes.
struct AutoFillRule {
    QString targetField;
    QString triggerField;
    AutoFillKind kind = AutoFillKind::FromLookup;
    // Fill only while the target is empty.
    bool onlyIfEmpty = true;
    // FromLookup: the entity and field read through the trigger's value.
    std::optional<QString> lookupEntity;
    std::optional<QString> lookupField;
    // Required by DatePlusYearMinusDay.
    std::optional<QString> sourceField;

    bool operator==(const AutoFillRule&) const = default;
};

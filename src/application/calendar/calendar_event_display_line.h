#pragma once

#include <QString>

// One line of an event card: a field's label and its display text.
struct CalendarEventDisplayLine {
    QString label;
    QString value;
    bool showLabel = false;

    // "label: value" when the label is shown and not blank, else the value;
    // both trimmed.
    QString text() const;

    bool operator==(const CalendarEventDisplayLine&) const = default;
};

#pragma once

#include <QString>

// A button attached to a field; it runs the entity's action of that id.
struct FieldAction {
    QString actionId;
    QString label;

    bool operator==(const FieldAction&) const = default;
};

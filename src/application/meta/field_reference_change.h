#pragma once

#include <QString>

#include <optional>

// One field rename or delete as the reference stores see it: the entity
// whose field changes, the field's old name and, for a rename, its new name.
struct FieldReferenceChange {
    QString entityKey;
    QString oldName;
    // None for a delete.
    std::optional<QString> newName;

    bool isRename() const { return newName.has_value(); }
};

#pragma once

#include <QString>

// A sort by one field: an entity's default sort and a view's sort.
struct SortSpec {
    QString field;
    bool asc = true;

    bool operator==(const SortSpec&) const = default;
};

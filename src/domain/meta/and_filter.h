#pragma once

#include "domain/meta/field_filter.h"

#include <QList>

// A conjunction of conditions, all of which must hold. Built at run time by
// the grid and the pickers; never stored.
struct AndFilter {
    QList<FilterSpec> filters;

    bool operator==(const AndFilter&) const = default;
};

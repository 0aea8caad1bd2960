#pragma once

#include "domain/meta/filter_group.h"

#include <QString>

// How a value of field B yields the value of field A: the record of bEntity
// whose bPkField equals B's value holds A's value in aFieldInB (a field or a
// dotted path).
struct BToAResolver {
    QString bEntity;
    QString bPkField;
    QString aFieldInB;

    bool operator==(const BToAResolver&) const = default;
};

// Two fields of an entity whose values constrain each other through records
// of a third entity.
struct CrossFilterGroup {
    QString fieldA;
    QString fieldB;
    // How cross filters restricting the same field combine; the picker takes
    // the value of the first of them.
    FilterGroupOp op = FilterGroupOp::And;
    BToAResolver resolver;

    bool operator==(const CrossFilterGroup&) const = default;
};

#pragma once

#include "domain/meta/filter_op.h"
#include "domain/meta/meta_json.h"

#include <QString>

// One filter of a saved view: the value is whatever the grid stored, usually
// the text the user typed.
struct PresetFilter {
    QString field;
    FilterOp op = FilterOp::Eq;
    MetaJson::Json value;

    bool operator==(const PresetFilter&) const = default;
};

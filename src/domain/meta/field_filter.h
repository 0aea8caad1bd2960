#pragma once

#include "domain/meta/filter_op.h"
#include "domain/meta/meta_json.h"

#include <QString>

#include <optional>

// One filter condition: a field (or a dotted lookup path where the reader
// supports it), a comparison and an operand. Stored as
// {"field": text, "op": FilterOp name, "value": any}, "value" optional.
struct FilterSpec {
    QString field;
    FilterOp op = FilterOp::Eq;
    // The operand: a list for InList and NotInList; unused by IsNull and
    // IsNotNull. A JSON null reads as no operand.
    std::optional<MetaJson::Json> value;

    MetaJson::Json toJson() const;
    // A decoded filter object: it must be an object with non-null "field" and
    // "op", both taken by their text forms; an unknown "op" is Eq. Anything
    // else gives none.
    static std::optional<FilterSpec> fromJson(const MetaJson::Json& json);

    bool operator==(const FilterSpec&) const = default;
};

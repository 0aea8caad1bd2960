/*
 * Converts SQL rows into the builder's button and formula rows; each conversion reads only its own
 * row and keeps no state.
 */
#include "application/builder/builder_form_action_row.h"

#include "application/builder/builder_row_values.h"

namespace builder {

using namespace rowvalue;

FormActionRow FormActionRow::fromRow(const SqlRow& row) {
    FormActionRow a;
    a.id = integer(row, "id");
    a.entityKey = text(row, "entity_key");
    a.actionId = text(row, "action_id");
    a.label = text(row, "label");
    a.sortOrder = integer(row, "sort_order");
    a.isHidden = asBool(row.value(QStringLiteral("is_hidden")), false);
    const SqlValue& width = row.value(QStringLiteral("form_width"));
    // At most one of the two tests holds: a stored 1 becomes 1.0, 0.5 is taken as it is, and null
    // or text leaves the width unset.
    if (width.isInteger()) a.formWidth = static_cast<double>(*width.asInteger());
    if (width.isReal()) a.formWidth = *width.asReal();
    return a;
}

FormulaRow FormulaRow::fromRow(const SqlRow& row) { return {text(row, "field_name")}; }

}  // namespace builder

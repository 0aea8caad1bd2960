/*
 * Converts one SQL row into a LookupRow, with "id" as the fallback label field.
 */
#include "application/builder/builder_lookup_row.h"

#include "application/builder/builder_row_values.h"

namespace builder {

using namespace rowvalue;

LookupRow LookupRow::fromRow(const SqlRow& row) {
    LookupRow l;
    l.id = integer(row, "id");
    l.entityKey = text(row, "entity_key");
    l.fieldName = text(row, "field_name");
    l.lookupEntity = text(row, "lookup_entity");
    l.labelField = text(row, "label_field", QStringLiteral("id"));
    l.baseFilter = optionalText(row, "base_filter");
    // SQLite can hold the setting as integer or real, so both 1 and 1.0 switch the search on; 2,
    // null and the text "1" leave it off.
    const SqlValue& search = row.value(QStringLiteral("lookup_enable_search"));
    l.enableSearch = (search.isInteger() && *search.asInteger() == 1) || (search.isReal() && *search.asReal() == 1.0);
    return l;
}

}  // namespace builder

/*
 * Converts raw database rows into relation and placement values, looking up each column by its
 * name.
 */
#include "application/builder/builder_relation_row.h"

#include "application/builder/builder_row_values.h"

namespace builder {

using namespace rowvalue;

RelationRow RelationRow::fromRow(const SqlRow& row) {
    RelationRow r;
    r.id = integer(row, "id");
    r.entityKey = text(row, "entity_key");
    r.name = text(row, "name");
    r.childEntity = text(row, "child_entity");
    r.foreignKeyInChild = text(row, "foreign_key_in_child");
    r.sortOrder = integer(row, "sort_order");
    // NULL and blank text skip parsing, and text that jsonArray can't read falls back to an empty
    // list, so a bad value costs only the names and not the whole relation.
    const SqlValue& display = row.value(QStringLiteral("display_fields"));
    if (!display.isNull() && !display.toText().trimmed().isEmpty())
        r.displayFields = jsonArray(display).value_or(QStringList());
    return r;
}

RelationPlacementRow RelationPlacementRow::fromRow(const SqlRow& row) {
    RelationPlacementRow p;
    p.id = integer(row, "id");
    p.relationId = integer(row, "relation_id");
    p.sortOrder = integer(row, "sort_order");
    // isImplicit keeps its default of false, since a row read here has a stored place.
    p.isHidden = asBool(row.value(QStringLiteral("is_hidden")), false);
    return p;
}

}  // namespace builder

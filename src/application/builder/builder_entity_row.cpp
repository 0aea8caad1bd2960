/*
 * Builds an EntityRow from a metadata row, filling in defaults for missing texts and accepting the
 * search field list in either of its two stored notations.
 */
#include "application/builder/builder_entity_row.h"

#include "application/builder/builder_row_values.h"

namespace builder {

namespace {

// A null or blank value gives an empty list. JSON is tried first, because splitting its text at
// commas would leave brackets and quotes in the names. For plain text, "name, , code" gives "name"
// and "code": parts are trimmed and blank ones dropped.
QStringList searchFieldsOf(const SqlValue& value) {
    const QString text = value.toText().trimmed();
    if (value.isNull() || text.isEmpty()) return {};
    if (std::optional<QStringList> items = rowvalue::jsonArray(value)) return *items;
    QStringList names;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString name = part.trimmed();
        if (!name.isEmpty()) names << name;
    }
    return names;
}

}  // namespace

EntityRow EntityRow::fromRow(const SqlRow& row) {
    EntityRow e;
    e.entityKey = rowvalue::text(row, "entity_key");
    e.tableName = rowvalue::text(row, "table_name");
    e.title = rowvalue::text(row, "title");
    e.primaryKey = rowvalue::text(row, "primary_key", QStringLiteral("id"));
    e.keyField = rowvalue::text(row, "key_field", QStringLiteral("id"));
    e.searchFields = searchFieldsOf(row.value(QStringLiteral("search_fields")));
    e.templateSeedData = asBool(row.value(QStringLiteral("template_seed_data")), false);
    return e;
}

}  // namespace builder

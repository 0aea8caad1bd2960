/*
 * Turns SQL result rows into FieldRow values, with one conversion for data fields and one for tabs
 * and dividers, so that both kinds can stand in one list. Neither conversion keeps state or reads
 * anything beyond the row it is given; the caller picks the one that fits its query.
 */
#include "application/builder/builder_field_row.h"

#include "application/builder/builder_row_values.h"

namespace builder {

using namespace rowvalue;

FieldRow FieldRow::fromRow(const SqlRow& row) {
    FieldRow f;
    f.id = integer(row, "id");
    f.entityKey = text(row, "entity_key");
    f.name = text(row, "name");
    f.label = text(row, "label");
    f.type = text(row, "type", QStringLiteral("text"));
    f.isNullable = trueUnlessZero(row, "is_nullable");
    f.isReadonly = trueUnlessZero(row, "is_readonly");
    f.isHidden = trueUnlessZero(row, "is_hidden");
    f.sortOrder = integer(row, "sort_order");
    f.width = optionalReal(row, "width");
    f.actionWidth = optionalReal(row, "action_width");
    f.displayFormat = optionalText(row, "display_format");
    f.uiRows = optionalInteger(row, "ui_rows");
    f.defaultValue = optionalText(row, "default_value");
    f.defaultExpr = optionalText(row, "default_expr");
    return f;
}

FieldRow FieldRow::fromLayoutRow(const SqlRow& row) {
    FieldRow f;
    const std::optional<qint64> id = optionalInteger(row, "id");
    f.id = id.value_or(0);
    f.entityKey = text(row, "entity_key");
    // The name is derived from the id: id 7 gives "__layout_7", and a row without an id gives
    // "__layout_0".
    f.name = QStringLiteral("__layout_") + QString::number(id.value_or(0));
    f.kind = text(row, "kind", QStringLiteral("divider"));
    f.label = text(row, "label");
    // isTabLayout reads kind, so kind has to be set before this line. Trimming serves the test
    // only; a label with other text keeps its outer blanks.
    if (f.label.trimmed().isEmpty()) f.label = f.isTabLayout() ? QStringLiteral("Tab") : QStringLiteral("Divider");
    f.type = QStringLiteral("layout");
    f.isNullable = true;
    f.isReadonly = true;
    f.isHidden = trueUnlessZero(row, "is_hidden");
    f.sortOrder = integer(row, "sort_order");
    f.width = 1.0;
    return f;
}

}  // namespace builder

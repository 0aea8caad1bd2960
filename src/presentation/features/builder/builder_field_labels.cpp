/*
 * Maps stored field types and palette templates to translated labels. The other two methods end in
 * builderFieldTypeLabel wherever no special kind applies.
 */
#include "presentation/features/builder/builder_field_labels.h"

using builder::FieldTemplateKind;

// The comparison is exact and case-sensitive: "int" gives Number (integer), "Int" gives Text.
QString BuilderFieldLabels::builderFieldTypeLabel(const QString& type) {
    if (type == QLatin1String("text_multiline")) return tr("Text (multiline)");
    if (type == QLatin1String("int")) return tr("Number (integer)");
    if (type == QLatin1String("real")) return tr("Number");
    if (type == QLatin1String("bool")) return tr("Yes/No");
    if (type == QLatin1String("date")) return tr("Date");
    if (type == QLatin1String("datetime")) return tr("Date+Time");
    if (type == QLatin1String("datetime_tz")) return tr("Date+Time+TZ");
    return tr("Text");
}

// The computed set is checked first, by field name, so a computed field of type real reads
// Calculation and not Number.
QString BuilderFieldLabels::fieldTypeLabel(const builder::FieldRow& field, const QSet<QString>& computed) {
    return computed.contains(field.name) ? tr("Calculation") : builderFieldTypeLabel(field.type);
}

QString BuilderFieldLabels::builderTemplateLabel(const builder::FieldTemplate& fieldTemplate) {
    switch (fieldTemplate.kind) {
    case FieldTemplateKind::layoutTab: return tr("Tab");
    case FieldTemplateKind::layoutDivider: return tr("Divider");
    case FieldTemplateKind::button: return tr("Button");
    case FieldTemplateKind::formula: return tr("Calculation");
    // Data templates leave the switch to be named by their type.
    case FieldTemplateKind::data: break;
    }
    return builderFieldTypeLabel(fieldTemplate.type);
}

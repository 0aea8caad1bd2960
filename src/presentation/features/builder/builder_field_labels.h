#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/form_items.h"

#include <QCoreApplication>
#include <QSet>
#include <QString>

// The builder's names of field types and palette entries, in the current
// language.
class BuilderFieldLabels {
    Q_DECLARE_TR_FUNCTIONS(BuilderFieldLabels)
public:
    // A stored type text; anything unknown ("text" included) reads as Text.
    static QString builderFieldTypeLabel(const QString& type);
    // "Calculation" for a computed field, else the type's label.
    static QString fieldTypeLabel(const builder::FieldRow& field, const QSet<QString>& computed);
    static QString builderTemplateLabel(const builder::FieldTemplate& fieldTemplate);
};

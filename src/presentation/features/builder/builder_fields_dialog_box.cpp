#include "presentation/features/builder/builder_fields_dialog_box.h"

#include "presentation/features/builder/layout_item_dialog.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"
#include "presentation/features/builder/new_field_dialog.h"
#include "presentation/features/builder/new_formula_dialog.h"
#include "presentation/features/builder/relation_dialog.h"
#include "presentation/features/builder/rename_relation_dialog.h"

std::optional<builder::NewFieldResult> BuilderFieldsDialogBox::askNewField(const builder::NewFieldRequest& request) {
    NewFieldDialog dialog(request, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<builder::NewFormulaResult> BuilderFieldsDialogBox::askNewFormula(
    const builder::NewFormulaRequest& request) {
    NewFormulaDialog dialog(request, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<builder::LayoutItemResult> BuilderFieldsDialogBox::askLayoutItem(const QString& kind,
                                                                               const std::optional<QString>& label,
                                                                               bool isHidden) {
    LayoutItemDialog dialog(kind, label, isHidden, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<builder::RelationResult> BuilderFieldsDialogBox::askRelation(
    const QList<builder::EntityRow>& entities, const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity) {
    RelationDialog dialog(entities, fieldsByEntity, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<QString> BuilderFieldsDialogBox::askRelationName(const QString& current) {
    RenameRelationDialog dialog(current, m_parent);
    dialog.exec();
    return dialog.result();
}

std::optional<QStringList> BuilderFieldsDialogBox::pickDisplayFields(const QList<builder::FieldRow>& fields,
                                                                     const QStringList& selected) {
    return MultiFieldPickerDialog::pick(m_parent, fields, selected, tr("Display fields for collection"));
}

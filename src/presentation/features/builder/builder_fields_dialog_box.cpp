/*
 * Puts the questions of the field and relation operations to the user as dialogs. Five of the
 * methods follow one path: build the dialog from the request and the parent, pass it to
 * ModalRun::ask, and read the answer with a lambda. pickDisplayFields goes through the picker's
 * static pick instead. The answers are optionals, so a caller has to check for a value before
 * using one.
 */
#include "presentation/features/builder/builder_fields_dialog_box.h"

#include "presentation/features/builder/layout_item_dialog.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"
#include "presentation/features/builder/new_field_dialog.h"
#include "presentation/features/builder/new_formula_dialog.h"
#include "presentation/features/builder/relation_dialog.h"
#include "presentation/features/builder/rename_relation_dialog.h"
#include "presentation/utils/modal_run.h"

std::optional<builder::NewFieldResult> BuilderFieldsDialogBox::askNewField(const builder::NewFieldRequest& request) {
    // The lambda captures nothing and reads the result from the dialog it is given, so no answer
    // is kept in this class between calls.
    return ModalRun::ask(new NewFieldDialog(request, m_parent), [](NewFieldDialog& dialog) { return dialog.result(); });
}

std::optional<builder::NewFormulaResult> BuilderFieldsDialogBox::askNewFormula(
    const builder::NewFormulaRequest& request) {
    return ModalRun::ask(new NewFormulaDialog(request, m_parent),
                         [](NewFormulaDialog& dialog) { return dialog.result(); });
}

std::optional<builder::LayoutItemResult> BuilderFieldsDialogBox::askLayoutItem(const QString& kind,
                                                                               const std::optional<QString>& label,
                                                                               bool isHidden) {
    return ModalRun::ask(new LayoutItemDialog(kind, label, isHidden, m_parent),
                         [](LayoutItemDialog& dialog) { return dialog.result(); });
}

std::optional<builder::RelationResult> BuilderFieldsDialogBox::askRelation(
    const QList<builder::EntityRow>& entities, const QHash<QString, QList<builder::FieldRow>>& fieldsByEntity) {
    return ModalRun::ask(new RelationDialog(entities, fieldsByEntity, m_parent),
                         [](RelationDialog& dialog) { return dialog.result(); });
}

std::optional<QString> BuilderFieldsDialogBox::askRelationName(const QString& current) {
    // The optional return keeps a missing answer apart from an answer that is an empty string.
    return ModalRun::ask(new RenameRelationDialog(current, m_parent),
                         [](RenameRelationDialog& dialog) { return dialog.result(); });
}

std::optional<QStringList> BuilderFieldsDialogBox::pickDisplayFields(const QList<builder::FieldRow>& fields,
                                                                     const QStringList& selected) {
    // The picker receives its title from here, in this class's translation context.
    return MultiFieldPickerDialog::pick(m_parent, fields, selected, tr("Display fields for collection"));
}

/*
 * Runs the edit dialog and the delete confirmation for a field over the parent widget and hands
 * back the answer. The confirmation text is built by a static method apart from the dialog, so it
 * can be had without showing anything.
 */
#include "presentation/features/builder/builder_field_edit_dialog_box.h"

#include "presentation/utils/modal_run.h"
#include "presentation/widgets/confirm_dialog.h"
#include "presentation/features/builder/edit_field_dialog.h"

std::optional<builder::EditFieldResult> BuilderFieldEditDialogBox::askEditField(const builder::EditFieldInputs& inputs,
                                                                                const Check& check) {
    return ModalRun::ask(new EditFieldDialog(inputs, check, m_parent),
                         [](EditFieldDialog& dialog) { return dialog.result(); });
}

// Without impact the text is one paragraph. With impact, two calendar views A and B and no rules
// give four: the deletion, the use in settings, the calendar line ending in "A, B." and the advice
// to cancel first.
QStringList BuilderFieldEditDialogBox::deleteFieldText(const QString& label, const BuilderFieldDeleteImpact& impact) {
    QStringList paragraphs{tr("Field \"%1\" will be deleted from metadata.").arg(label)};
    if (!impact.hasImpact()) return paragraphs;
    paragraphs << tr("This field is used in settings.");
    if (!impact.calendarViews.isEmpty())
        paragraphs << tr("Deleting this field will change or remove calendar: ") +
                          impact.calendarViews.join(QStringLiteral(", ")) + QLatin1Char('.');
    if (!impact.resourceRules.isEmpty())
        paragraphs << tr("Deleting this field will change, disable, or remove rule: ") +
                          impact.resourceRules.join(QStringLiteral(", ")) + QLatin1Char('.');
    paragraphs << tr("You can cancel deletion and first adjust the calendar or rule to use another field.");
    return paragraphs;
}

bool BuilderFieldEditDialogBox::confirmDeleteField(const QString& label, const BuilderFieldDeleteImpact& impact) {
    return ConfirmDialog::ask(m_parent, tr("Delete field?"), deleteFieldText(label, impact), tr("Delete"));
}

/*
 * Answers the questions of the builder page's table operations by running a dialog over the page
 * and handing back what the user entered or confirmed. The entry dialogs return an optional, the
 * confirmations a bool. The deletion text is built in a function of its own, apart from the dialog
 * that shows it.
 */
#include "presentation/features/builder/builder_page_dialog_box.h"

#include "presentation/utils/modal_run.h"
#include "presentation/widgets/confirm_dialog.h"
#include "presentation/features/builder/edit_entity_dialog.h"
#include "presentation/features/builder/new_db_dialog.h"
#include "presentation/features/builder/new_entity_dialog.h"
#include "presentation/features/builder/repair_report_dialog.h"

// The dialog is built here, and the lambda tells ModalRun how to read the answer from it.
std::optional<builder::NewEntityResult> BuilderPageDialogBox::askNewEntity() {
    return ModalRun::ask(new NewEntityDialog(m_parent), [](NewEntityDialog& dialog) { return dialog.result(); });
}

std::optional<builder::EditEntityResult> BuilderPageDialogBox::askEditEntity(const builder::EditEntityForm& form) {
    return ModalRun::ask(new EditEntityDialog(form, m_parent),
                         [](EditEntityDialog& dialog) { return dialog.result(); });
}

// The number of paragraphs follows the impact. Without one there is only the first sentence. With
// calendars A and B and no resource rules there are four: the deletion, the use in settings,
// "calendars: A, B." and the advice to cancel. Each list is tested separately, so no sentence ends
// in an empty list.
QStringList BuilderPageDialogBox::deleteEntityText(const QString& title, const BuilderEntityDeleteImpact& impact) {
    QStringList paragraphs{tr("Table \"%1\" will be deleted permanently.").arg(title)};
    if (!impact.hasImpact()) return paragraphs;
    paragraphs << tr("This table is used in settings.");
    if (!impact.calendarViews.isEmpty())
        paragraphs << tr("Deleting this table will remove sources from calendars: %1.")
                          .arg(impact.calendarViews.join(QStringLiteral(", ")));
    if (!impact.resourceRules.isEmpty())
        paragraphs << tr("Deleting this table will remove or change resource rules: %1.")
                          .arg(impact.resourceRules.join(QStringLiteral(", ")));
    paragraphs << tr("You can cancel deletion and first adjust the calendar or rule to use another table.");
    return paragraphs;
}

bool BuilderPageDialogBox::confirmDeleteEntity(const QString& title, const BuilderEntityDeleteImpact& impact) {
    return ConfirmDialog::ask(m_parent, tr("Delete table?"), deleteEntityText(title, impact), tr("Delete"));
}

// The braces make a list of one paragraph, the form in which ConfirmDialog also takes the deletion
// text.
bool BuilderPageDialogBox::confirmCleanupEntityMeta(const QString& title) {
    return ConfirmDialog::ask(m_parent, tr("Clean metadata?"),
                                     {tr("Metadata for table \"%1\" will be recreated from real columns.").arg(title)},
                                     tr("Clear"));
}

std::optional<QString> BuilderPageDialogBox::askDbName() {
    return ModalRun::ask(new NewDbDialog(m_parent), [](NewDbDialog& dialog) { return dialog.result(); });
}

void BuilderPageDialogBox::showRepairReport(const builder::RepairReport& report) {
    ModalRun(new RepairReportDialog(report, m_parent)).exec();
}

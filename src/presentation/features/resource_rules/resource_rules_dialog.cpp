/*
 * Builds the modal question of the resource rules page and turns a dialog's end into something a
 * coroutine can await. confirm() puts the dialog together, then suspends in openAndWait() until it
 * has finished, so its caller resumes with a plain bool.
 */
#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include "presentation/utils/dialog_finished.h"

#include <QLabel>
#include <QPushButton>

ResourceRulesDialog::ResourceRulesDialog(QWidget* parent) : DialogFrame(parent) { setModal(true); }

QCoro::Task<std::optional<int>> ResourceRulesDialog::openAndWait(QDialog* dialog) {
    dialog->open();
    co_return co_await DialogFinished(dialog);
}

QCoro::Task<bool> ResourceRulesDialog::confirm(QWidget* parent, QString title, QString text, QString acceptText) {
    auto* dialog = new ResourceRulesDialog(parent);
    dialog->setObjectName(QStringLiteral("resourceRuleDeleteDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setTitle(title);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("confirmText"));
    label->setWordWrap(true);
    dialog->setBody(label, 420);
    dialog->addCancelButton(tr("Cancel"));
    connect(dialog->addAcceptButton(acceptText, QStringLiteral("acceptButton")), &QPushButton::clicked, dialog,
            &QDialog::accept);
    const std::optional<int> result = co_await openAndWait(dialog);
    // A dialog that went without closing gives an empty optional, which equals no int, so it
    // counts as a refusal just as Rejected does.
    co_return result == QDialog::Accepted;
}

/*
 * Adds a title, a translated "Cancel" and an accept button to the shared dialog frame, and builds
 * the delete confirmation from these parts.
 */
#include "presentation/features/calendar_builder/calendar_dialog_frame.h"

#include "presentation/utils/modal_run.h"

#include <QLabel>
#include <QPushButton>

CalendarDialogFrame::CalendarDialogFrame(const QString& title, QWidget* parent) : DialogFrame(parent) {
    setTitle(title);
}

QPushButton* CalendarDialogFrame::addCancelButton() { return DialogFrame::addCancelButton(tr("Cancel")); }

QPushButton* CalendarDialogFrame::addAcceptButton(const QString& text, bool isDefault) {
    QPushButton* button = DialogFrame::addAcceptButton(text, QStringLiteral("acceptButton"));
    // Push buttons in a dialog are auto-default on their own, so Enter could press this one even
    // with `isDefault` false. Switching that off leaves the decision to the next line.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    return button;
}

bool CalendarDialogFrame::confirmDeleteView(QWidget* parent, const QString& viewName) {
    auto* dialog = new CalendarDialogFrame(tr("Delete calendar"), parent);
    dialog->setObjectName(QStringLiteral("calendarDeleteDialog"));
    auto* text = new QLabel(tr("Calendar \"%1\" will be deleted.").arg(viewName), dialog);
    text->setObjectName(QStringLiteral("calendarDeleteText"));
    text->setWordWrap(true);
    // A calendar name containing markup is shown literally.
    text->setTextFormat(Qt::PlainText);
    dialog->setBody(text, 400);
    dialog->addCancelButton();
    // addAcceptButton() here connects nothing itself, so the click is tied to accept() explicitly.
    connect(dialog->addAcceptButton(tr("Delete")), &QPushButton::clicked, dialog, &QDialog::accept);
    return ModalRun::accepted(dialog);
}

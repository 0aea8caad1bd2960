/*
 * Builds a modal question from a title, a list of paragraphs and an accept label, and reduces the
 * outcome to a bool. The constructor fills the base dialog frame with a scrolling column of
 * labels, and ask runs a new instance through ModalRun.
 */
#include "presentation/widgets/confirm_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(const QString& title, const QStringList& paragraphs,
                                           const QString& acceptText, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("builderConfirmDialog"));
    setTitle(title);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // With a resizable inner widget and no horizontal bar, the word-wrapped labels follow the
    // box's width and long text scrolls vertically only.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* text = new QWidget(scroll);
    auto* column = new QVBoxLayout(text);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const QString& paragraph : paragraphs) {
        auto* label = new QLabel(paragraph, text);
        label->setObjectName(QStringLiteral("confirmParagraph"));
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(label);
    }
    // Takes up spare height, so a few short paragraphs stay together at the top.
    column->addStretch();
    scroll->setWidget(text);
    setBody(scroll, 420);
    addCancelButton(tr("Cancel"));
    // Only the accepting button is connected here; it closes the dialog with the Accepted result.
    connect(addAcceptButton(acceptText, QStringLiteral("acceptButton")), &QPushButton::clicked, this, &QDialog::accept);
}

bool ConfirmDialog::ask(QWidget* parent, const QString& title, const QStringList& paragraphs,
                               const QString& acceptText) {
    return ModalRun::accepted(new ConfirmDialog(title, paragraphs, acceptText, parent));
}

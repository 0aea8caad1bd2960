/*
 * Builds a one-field prompt inside the shared dialog frame and runs it modally; the constructor
 * wires Save straight to accept(), so ask() only has to tell Accepted from the other outcomes and
 * then read the field.
 */
#include "presentation/features/calendar_builder/text_prompt_dialog.h"

#include "presentation/utils/modal_run.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TextPromptDialog::TextPromptDialog(const QString& title, const QString& label, const QString& initialText,
                                   QWidget* parent)
    : CalendarDialogFrame(title, parent) {
    setObjectName(QStringLiteral("calendarTextPrompt"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, body);
    m_field = new QLineEdit(initialText, body);
    m_field->setObjectName(QStringLiteral("calendarTextPromptField"));
    caption->setBuddy(m_field);
    column->addWidget(caption);
    column->addWidget(m_field);
    setBody(body, 360);
    addCancelButton();
    connect(addAcceptButton(tr("Save"), false), &QPushButton::clicked, this, &QDialog::accept);
    m_field->setFocus();
}

QString TextPromptDialog::text() const { return m_field->text(); }

std::optional<QString> TextPromptDialog::ask(QWidget* parent, const QString& title, const QString& label,
                                             const QString& initialText) {
    auto* dialog = new TextPromptDialog(title, label, initialText, parent);
    ModalRun run(dialog);
    // The field is read only once exec() has reported true and the result is Accepted. A field
    // saved empty answers an empty string, which callers must keep apart from nullopt.
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    return dialog->text();
}

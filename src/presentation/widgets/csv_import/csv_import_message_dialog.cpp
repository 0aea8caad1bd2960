/*
 * Shows one text with a row of buttons and records the index of the pressed one. The constructor
 * picks a label or a read-only text view and passes it with the buttons to the shared CSV dialog
 * layout. Callers either wait for the index through ask or open the error list with showErrors,
 * which returns immediately.
 */
#include "presentation/widgets/csv_import/csv_import_message_dialog.h"

#include "presentation/widgets/csv_import/csv_import_texts.h"
#include "presentation/widgets/csv_import/csv_import_dialog_frame.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

constexpr int kWidth = 520;
constexpr int kTextViewHeight = 420;

}  // namespace

CsvImportMessageDialog::CsvImportMessageDialog(const QString& title, const QString& text, const QStringList& buttons,
                                               TextKind kind, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("csvImportMessageDialog"));
    setWindowTitle(title);
    setModal(true);

    QWidget* content = nullptr;
    if (kind == TextKind::textView) {
        m_view = new QPlainTextEdit;
        m_view->setReadOnly(true);
        m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_view->setPlainText(text);
        m_view->setMinimumHeight(160);
        content = m_view;
    } else {
        m_label = new QLabel(text);
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        content = m_label;
    }
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons.at(i));
        // i is captured by value, so each button keeps its own index. The answer is set before
        // accept(), because closing wakes the waiting code that reads it; every button accepts, so
        // only the index tells them apart.
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_answer = i;
            accept();
        });
        m_buttons.append(button);
    }
    // The text view gets a height limit of 420 + 80 = 500; a label gets none.
    const std::optional<int> limit =
        kind == TextKind::textView ? std::optional<int>(kTextViewHeight + 80) : std::nullopt;
    layOutCsvImportDialog(this, content, m_buttons, kWidth, limit);
}

QCoro::Task<std::optional<int>> CsvImportMessageDialog::ask(QWidget* parent, QString title, QString text,
                                                            QStringList buttons) {
    return askCsvImportDialog(new CsvImportMessageDialog(title, text, buttons, TextKind::label, parent));
}

CsvImportMessageDialog* CsvImportMessageDialog::showErrors(QWidget* parent, const QStringList& errors) {
    auto* dialog = new CsvImportMessageDialog(CsvImportTexts::errorsTitle(), errors.join(QLatin1Char('\n')),
                                              {CsvImportTexts::close()}, TextKind::textView, parent);
    // Nobody waits on this dialog, so it deletes itself on closing and the returned pointer is
    // valid only until then. ask leaves the attribute unset, since its helper reads the answer
    // after closing and then deletes the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

/*
 * Shows a text with a row of caller-named buttons and remembers the index of the one clicked. The
 * text goes either into a wrapping label, for questions, or into a read-only text view, for long
 * lists. ask() opens the label form and suspends until the dialog finishes, while showErrors()
 * opens the text view and returns at once.
 */
#include "presentation/features/csv_import/csv_import_message_dialog.h"

#include "presentation/features/csv_import/csv_import_texts.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QCoro/QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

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

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    if (kind == TextKind::textView) {
        m_view = new QPlainTextEdit;
        m_view->setReadOnly(true);
        // Each line of the text stays on one row, so a long error is scrolled sideways rather than
        // broken up.
        m_view->setLineWrapMode(QPlainTextEdit::NoWrap);
        m_view->setPlainText(text);
        m_view->setMinimumHeight(160);
        layout->addWidget(m_view, 1);
    } else {
        m_label = new QLabel(text);
        m_label->setWordWrap(true);
        m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(m_label);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons.at(i));
        const bool last = i == buttons.size() - 1;
        button->setProperty("buttonStyle", last ? QStringLiteral("filled") : QStringLiteral("text"));
        button->setDefault(last);
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        // The index is captured by value for each button, and it is stored before accept(),
        // because accept() emits the finished signal that ask() waits for and the answer is read
        // after that.
        connect(button, &QPushButton::clicked, this, [this, i] {
            m_answer = i;
            accept();
        });
        row->addWidget(button);
        m_buttons.append(button);
    }
    layout->addSpacing(16);
    layout->addLayout(row);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    // The text view gets a limit of 420 + 80 = 500; a label gets none.
    const std::optional<int> limit =
        kind == TextKind::textView ? std::optional<int>(kTextViewHeight + 80) : std::nullopt;
    outer->addWidget(new AdaptiveDialogContent(kWidth, limit, body, this));
}

QCoro::Task<std::optional<int>> CsvImportMessageDialog::ask(QWidget* parent, QString title, QString text,
                                                            QStringList buttons) {
    auto* dialog = new CsvImportMessageDialog(title, text, buttons, TextKind::label, parent);
    // The parent may delete the dialog during the wait, so afterwards it is reached only through
    // this guarded pointer.
    const QPointer<CsvImportMessageDialog> watched(dialog);
    dialog->open();
    co_await qCoro(dialog, &QDialog::finished);
    if (!watched) co_return std::nullopt;
    const auto answer = watched->answer();
    // Deletion is deferred because the coroutine can resume from inside the dialog's own finished
    // signal.
    watched->deleteLater();
    co_return answer;
}

CsvImportMessageDialog* CsvImportMessageDialog::showErrors(QWidget* parent, const QStringList& errors) {
    auto* dialog = new CsvImportMessageDialog(CsvImportTexts::errorsTitle(), errors.join(QLatin1Char('\n')),
                                              {CsvImportTexts::close()}, TextKind::textView, parent);
    // The dialog deletes itself on closing, so the returned pointer is valid only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

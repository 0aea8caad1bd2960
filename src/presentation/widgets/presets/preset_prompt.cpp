/*
 * Builds a modal question, shows it and hands back the answer as a coroutine result. Each asker
 * creates a prompt on the heap, fills m_layout with its own widgets and makes the answering
 * buttons store m_answer and accept the dialog. Then run() opens the prompt, waits for it to
 * finish, reads the answer and schedules the deletion. Widgets must be added before run(), which
 * takes the dialog's size from its size hint.
 */
#include "presentation/widgets/presets/preset_prompt.h"

#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Scales the point size the label already has, so a 10 pt font gives a 12.5 pt title.
QLabel* titleLabel(const QString& title) {
    auto* label = new QLabel(title);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

}  // namespace

PresetPrompt::PresetPrompt(QWidget* parent, const QString& title) : QDialog(parent) {
    setObjectName(QLatin1String(kObjectName));
    setWindowTitle(title);
    setModal(true);
    auto* body = new QWidget;
    m_layout = new QVBoxLayout(body);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(titleLabel(title));
    auto* outer = new QVBoxLayout(this);
    // Left and right margins add up to 48, the amount run() adds to kPreferredWidth; change them
    // together.
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this));
}

QCoro::Task<std::optional<int>> PresetPrompt::run(PresetPrompt* prompt, QString* text) {
    // The prompt may be destroyed while the coroutine is suspended; the guarded pointer shows that
    // after the wait.
    const QPointer<PresetPrompt> watched(prompt);
    prompt->resize(std::max(prompt->sizeHint().width(), kPreferredWidth + 48), prompt->sizeHint().height());
    prompt->open();
    const std::optional<int> closed = co_await DialogFinished(prompt);
    // Here the prompt is not touched again and *text stays as it was.
    if (!closed || !watched) co_return std::nullopt;
    // An index counts only after accept(); Escape or Cancel rejects and gives none.
    const std::optional<int> answer = watched->result() == QDialog::Accepted ? watched->answer() : std::nullopt;
    // Filled after a rejection too, so askText() checks the answer before it uses the text.
    if (text && watched->m_input) *text = watched->m_input->text().trimmed();
    // Deferred to the event loop, so dialog code still on the call stack can return first.
    watched->deleteLater();
    co_return answer;
}

QCoro::Task<std::optional<int>> PresetPrompt::ask(QWidget* parent, QString title, QString text, QList<Button> buttons) {
    auto* prompt = new PresetPrompt(parent, title);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    prompt->m_layout->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (int i = 0; i < buttons.size(); ++i) {
        auto* button = new QPushButton(buttons[i].label);
        button->setProperty("buttonStyle", buttons[i].filled ? QStringLiteral("filled") : QStringLiteral("text"));
        button->setDefault(buttons[i].filled);
        connect(button, &QPushButton::clicked, prompt, [prompt, i] {
            // Stored before accept(), because closing is what lets run() go on to read it.
            prompt->m_answer = i;
            prompt->accept();
        });
        row->addWidget(button);
    }
    prompt->m_layout->addLayout(row);
    co_return co_await run(prompt, nullptr);
}

QCoro::Task<std::optional<QString>> PresetPrompt::askText(QWidget* parent, QString title, QString label,
                                                          QString initial) {
    auto* prompt = new PresetPrompt(parent, title);
    prompt->m_layout->addWidget(new QLabel(label));
    prompt->m_input = new QLineEdit(initial);
    prompt->m_input->selectAll();
    prompt->m_layout->addWidget(prompt->m_input);
    prompt->m_input->setFocus();
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(PresetTexts::cancel());
    cancel->setProperty("buttonStyle", QStringLiteral("text"));
    auto* ok = new QPushButton(PresetTexts::ok());
    ok->setProperty("buttonStyle", QStringLiteral("filled"));
    ok->setDefault(true);
    connect(cancel, &QPushButton::clicked, prompt, &QDialog::reject);
    connect(ok, &QPushButton::clicked, prompt, [prompt] {
        // Zero only marks that OK was pressed. An empty input therefore gives an empty string, not
        // none.
        prompt->m_answer = 0;
        prompt->accept();
    });
    row->addWidget(cancel);
    row->addWidget(ok);
    prompt->m_layout->addLayout(row);
    QString text;
    const std::optional<int> answer = co_await run(prompt, &text);
    if (!answer) co_return std::nullopt;
    co_return text;
}

// With no items the prompt shows just its title and can only be dismissed, which gives none.
QCoro::Task<std::optional<int>> PresetPrompt::choose(QWidget* parent, QString title, QStringList items) {
    auto* prompt = new PresetPrompt(parent, title);
    for (int i = 0; i < items.size(); ++i) {
        auto* option = new QPushButton(items[i]);
        option->setProperty("buttonStyle", QStringLiteral("text"));
        option->setStyleSheet(QStringLiteral("text-align: left;"));
        connect(option, &QPushButton::clicked, prompt, [prompt, i] {
            prompt->m_answer = i;
            prompt->accept();
        });
        prompt->m_layout->addWidget(option);
    }
    co_return co_await run(prompt, nullptr);
}

/*
 * Asks for a code in a small popup and returns it to a waiting coroutine. Enter and the button
 * both go through confirm(), which stores the text; done() then empties the field on any way of
 * closing, and ask() takes the answer out and disposes of the prompt.
 */
#include "presentation/features/shell/master_key_prompt.h"

#include "presentation/utils/dialog_finished.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace {

// The colour is fixed into the pixmap, so a later palette change does not recolour the icon.
QIcon checkIcon(const QColor& colour) {
    QPixmap pixmap(20, 20);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath check;
    check.moveTo(4, 10.5);
    check.lineTo(8.5, 15);
    check.lineTo(16, 5.5);
    p.drawPath(check);
    return QIcon(pixmap);
}

}  // namespace

MasterKeyPrompt::MasterKeyPrompt(QWidget* parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("masterKeyPrompt"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(6);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("masterKeyField"));
    // The code is a secret: never shown, never kept by the platform's
    // input methods.
    m_field->setEchoMode(QLineEdit::Password);
    m_field->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhHiddenText);
    m_field->setFixedWidth(kFieldWidth);
    row->addWidget(m_field);
    m_confirm = new QToolButton;
    m_confirm->setObjectName(QStringLiteral("masterKeyConfirm"));
    m_confirm->setAutoRaise(true);
    m_confirm->setIcon(checkIcon(palette().color(QPalette::ButtonText)));
    row->addWidget(m_confirm);
    connect(m_field, &QLineEdit::returnPressed, this, &MasterKeyPrompt::confirm);
    connect(m_confirm, &QToolButton::clicked, this, &MasterKeyPrompt::confirm);
    m_field->setFocus();
}

void MasterKeyPrompt::confirm() {
    // Taken before accept(), because done() clears the field. Enter on an empty field answers an
    // empty string, which differs from no answer.
    m_answer = m_field->text();
    accept();
}

void MasterKeyPrompt::done(int result) {
    // Any other result leaves no answer. Both steps come before QDialog::done, so whoever is told
    // of the closing finds the final state.
    if (result != QDialog::Accepted) m_answer.reset();
    m_field->clear();
    QDialog::done(result);
}

QCoro::Task<std::optional<QString>> MasterKeyPrompt::ask(QWidget* parent) {
    auto* prompt = new MasterKeyPrompt(parent);
    const QPointer<MasterKeyPrompt> watched(prompt);
    if (parent) {
        // The popup is a window of its own, so its place under the parent's lower left corner is
        // given in global coordinates.
        const QPoint below = parent->mapToGlobal(QPoint(0, parent->height()));
        prompt->adjustSize();
        prompt->move(below);
    }
    prompt->open();
    prompt->m_field->setFocus();
    const std::optional<int> closed = co_await DialogFinished(prompt);
    // The prompt can be destroyed while this waits; it then counts as dismissed and must not be
    // touched.
    if (!closed || !watched) co_return std::nullopt;
    std::optional<QString> answer = watched->answer();
    // deleteLater acts only once the event loop runs again, so the stored answer is dropped now.
    watched->m_answer.reset();
    watched->deleteLater();
    co_return answer;
}

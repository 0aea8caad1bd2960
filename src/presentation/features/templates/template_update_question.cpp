/*
 * Builds a modal question with two buttons and hands its outcome to a coroutine as a bool. The
 * constructor puts title and text into a body inside an adaptive frame and keeps the button row
 * outside that frame. The buttons only accept or reject the dialog; ask() opens it, waits through
 * DialogFinished and turns the result code into the answer.
 */
#include "presentation/features/templates/template_update_question.h"

#include "presentation/features/templates/template_update_body.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TemplateUpdateQuestion::TemplateUpdateQuestion(const QString& objectName, const Texts& texts, QWidget* parent)
    : QDialog(parent) {
    setObjectName(objectName);
    setWindowTitle(texts.title);
    setModal(true);

    auto* body = new TemplateUpdateBody;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    m_title = new QLabel(texts.title);
    m_title->setObjectName(QStringLiteral("templateUpdateQuestionTitle"));
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);
    m_text = new QLabel(texts.text);
    m_text->setObjectName(QStringLiteral("templateUpdateQuestionText"));
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_decline = new QPushButton(texts.decline);
    m_decline->setObjectName(QStringLiteral("templateUpdateQuestionDecline"));
    m_decline->setProperty("buttonStyle", QStringLiteral("text"));
    // A push button in a dialog is auto-default unless told otherwise and would take Enter while
    // focused. With that off, Enter goes to the default button, which is the confirming one.
    m_decline->setAutoDefault(false);
    connect(m_decline, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(texts.confirm);
    m_confirm->setObjectName(QStringLiteral("templateUpdateQuestionConfirm"));
    m_confirm->setProperty("buttonStyle", QStringLiteral("filled"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* button : {m_decline, m_confirm}) {
        // Minimum makes the size hint the least width, so a long label is not squeezed when the
        // row gets tight.
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    auto* frame = new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this);
    // The text wraps at the dialog's width rather than at its narrowest.
    const int width = AdaptiveDialogContent::limitsFor(frame->windowSize(), kPreferredWidth, std::nullopt).width();
    frame->setMinimumWidth(width);
    // The body is laid out narrower than the frame by the extent of a scroll bar: at a width of
    // 420 and an extent of 16 it gets 404.
    body->setLayoutWidth(width - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, frame));
    outer->addWidget(frame, 1);
    outer->addSpacing(12);
    outer->addLayout(buttons);
}

QCoro::Task<bool> TemplateUpdateQuestion::ask(QWidget* parent, QString objectName, Texts texts) {
    auto* dialog = new TemplateUpdateQuestion(objectName, texts, parent);
    // The dialog frees itself after closing, so nothing may use the pointer after the wait; the
    // answer comes from the awaiter's own copy of the result code.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    co_return result&&* result == QDialog::Accepted;
}

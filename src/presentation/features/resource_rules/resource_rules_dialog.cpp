#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ResourceRulesDialog::ResourceRulesDialog(QWidget* parent) : QDialog(parent) {
    setModal(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(16);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_layout->addWidget(m_title);
    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch();
    m_layout->addLayout(m_buttons);
}

void ResourceRulesDialog::setTitle(const QString& title) {
    m_title->setText(title);
    setWindowTitle(title);
}

void ResourceRulesDialog::setBody(QWidget* body, int width) {
    m_frame = new AdaptiveDialogContent(width, std::nullopt, body, this);
    m_bodyWidth = width;
    m_layout->insertWidget(1, m_frame, 1);
}

void ResourceRulesDialog::showEvent(QShowEvent* event) {
    // The body takes its whole width, as far as the window leaves room.
    if (m_frame)
        m_frame->setMinimumWidth(
            AdaptiveDialogContent::limitsFor(m_frame->windowSize(), m_bodyWidth, std::nullopt).width());
    QDialog::showEvent(event);
}

QPushButton* ResourceRulesDialog::addCancelButton(const QString& text) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("cancelButton"));
    button->setProperty("buttonStyle", QStringLiteral("text"));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, &QDialog::reject);
    m_buttons->addWidget(button);
    return button;
}

QPushButton* ResourceRulesDialog::addAcceptButton(const QString& text, const QString& objectName) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(objectName);
    button->setProperty("buttonStyle", QStringLiteral("filled"));
    button->setDefault(true);
    m_buttons->addWidget(button);
    return button;
}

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
    co_return result == QDialog::Accepted;
}

/*
 * Builds a small confirmation dialog that shows a table title and a start text above Cancel and
 * Create. It stores nothing itself: the caller learns the answer from the dialog's result,
 * accepted or rejected, and makes the record.
 */
#include "presentation/features/entity_browser/create_record_confirm_dialog.h"

#include "presentation/features/entity_browser/entity_browser_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CreateRecordConfirmDialog::CreateRecordConfirmDialog(const QString& tableTitle, const QString& start, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("createRecordConfirmDialog"));
    setWindowTitle(EntityBrowserTexts::createRecord());
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(EntityBrowserTexts::createRecord(), this);
    QFont titleFont = title->font();
    // Scaled from the label's own font, so the heading follows the application's font size: 10 pt
    // becomes 12.5 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    column->addWidget(title);
    m_content = new QLabel(tableTitle + QLatin1Char('\n') + start, this);
    m_content->setObjectName(QStringLiteral("createRecordConfirmText"));
    m_content->setWordWrap(true);
    column->addWidget(m_content);
    // Created without a parent; addLayout below hands it to the column, which then owns it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(EntityBrowserTexts::cancel(), this);
    m_cancel->setObjectName(QStringLiteral("createRecordCancel"));
    m_create = new QPushButton(EntityBrowserTexts::create(), this);
    m_create->setObjectName(QStringLiteral("createRecordCreate"));
    // Enter presses Create unless another button has the focus.
    m_create->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_create, &QPushButton::clicked, this, &QDialog::accept);
    setMinimumWidth(320);
}

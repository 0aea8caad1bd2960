/*
 * Lays out a dialog's title beside an optional close icon wired straight to the dialog's reject().
 * The title font is scaled from the label's own, so 10 pt becomes 12 pt.
 */
#include "presentation/features/shell/cloud_dialog_header.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

CloudDialogHeader::CloudDialogHeader(QDialog* dialog, bool withClose) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(dialog->windowTitle());
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.2);
    m_title->setFont(titleFont);
    row->addWidget(m_title, 1);
    if (withClose) {
        m_close = new QToolButton;
        m_close->setAutoRaise(true);
        m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
        m_close->setToolTip(tr("Close"));
        connect(m_close, &QToolButton::clicked, dialog, &QDialog::reject);
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
}

void CloudDialogHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The tooltip does not follow a language switch by itself, so it is set again; m_close is null
    // when no icon was asked for.
    if (event->type() == QEvent::LanguageChange && m_close) m_close->setToolTip(tr("Close"));
}

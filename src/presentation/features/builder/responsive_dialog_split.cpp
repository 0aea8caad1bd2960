#include "presentation/features/builder/responsive_dialog_split.h"

#include <QHBoxLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

ResponsiveDialogSplit::ResponsiveDialogSplit(bool narrow, const QString& firstTitle, const QString& secondTitle,
                                             QWidget* firstPane, QWidget* secondPane, QWidget* parent)
    : QWidget(parent) {
    if (narrow) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        m_tabs = new QTabWidget(this);
        m_tabs->setObjectName(QStringLiteral("responsiveDialogTabs"));
        m_tabs->setUsesScrollButtons(true);
        m_tabs->setDocumentMode(true);
        m_tabs->setStyleSheet(QStringLiteral("QTabWidget::pane { margin-top: 8px; }"));
        m_tabs->addTab(firstPane, firstTitle);
        m_tabs->addTab(secondPane, secondTitle);
        column->addWidget(m_tabs);
        return;
    }
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    // The full height: a scrolling pane shows as much as the dialog has room
    // for, and its content stands at its top.
    row->addWidget(firstPane, 1);
    row->addWidget(secondPane, 1);
}

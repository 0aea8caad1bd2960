/*
 * Shows one table's heading as a row of three labels: icon, title and table name. setEntity stores
 * the whole row, and elide cuts both texts afresh from that copy whenever the entity or the width
 * changes. The labels hold only shortened text, so m_entity stays the source for each new cut.
 */
#include "presentation/features/builder/entity_header.h"

#include "presentation/utils/style_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

EntityHeader::EntityHeader(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("entityHeaderIcon"));
    row->addWidget(m_icon);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("entityHeaderTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setMinimumWidth(0);
    // Ignored lets the label shrink below its text, so a long title never widens the header. The
    // stretches share what is left 2 to 1: of 300 free pixels, the title gets about 200.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_title, 2);
    m_table = new QLabel(this);
    m_table->setObjectName(QStringLiteral("entityHeaderTable"));
    m_table->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_table, 1);
    recolour();
}

void EntityHeader::setEntity(const builder::EntityRow& entity) {
    m_entity = entity;
    m_table->setVisible(!entity.tableName.isEmpty());
    elide();
}

void EntityHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elide();
}

void EntityHeader::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) recolour();
}

void EntityHeader::elide() {
    m_title->setText(m_title->fontMetrics().elidedText(m_entity.title, Qt::ElideRight, m_title->width()));
    m_title->setToolTip(m_entity.title);
    // An empty name gives "()" here, which setEntity keeps hidden.
    const QString table = QStringLiteral("(") + m_entity.tableName + QStringLiteral(")");
    m_table->setText(m_table->fontMetrics().elidedText(table, Qt::ElideRight, m_table->width()));
}

void EntityHeader::recolour() {
    const QPalette& p = palette();
    QPixmap pixmap = StyleIcons::standard(style(), QStyle::SP_FileDialogDetailedView).pixmap(20, 20);
    m_icon->setPixmap(pixmap);
    // Works on a copy of the label's palette so that its other roles stay as they are.
    QPalette secondary = m_table->palette();
    secondary.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    m_table->setPalette(secondary);
}

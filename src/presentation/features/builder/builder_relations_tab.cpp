/*
 * Builds two pages in one stacked layout, the note and the button with its hint, and switches
 * between them by the list handed to setEntities. The widgets are made once; their texts are set
 * apart from that, so a language change only writes them anew. The tab creates no relation itself:
 * a click goes out as a signal.
 */
#include "presentation/features/builder/builder_relations_tab.h"

#include "presentation/utils/style_icons.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

BuilderRelationsTab::BuilderRelationsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderRelationsTab"));
    m_stack = new QStackedLayout(this);
    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("relationsTabEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    m_title = new QLabel(m_content);
    QFont font = m_title->font();
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    column->addWidget(m_title);
    m_create = new QPushButton(m_content);
    m_create->setObjectName(QStringLiteral("createRelationButton"));
    m_create->setIcon(StyleIcons::standard(style(), QStyle::SP_FileLinkIcon));
    m_create->setDefault(true);
    column->addWidget(m_create, 0, Qt::AlignLeft);
    m_hint = new QLabel(m_content);
    m_hint->setWordWrap(true);
    // A palette role instead of a fixed colour lets the hint follow a change of palette.
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_hint);
    column->addStretch();
    m_stack->addWidget(m_content);
    connect(m_create, &QPushButton::clicked, this, &BuilderRelationsTab::createRelationRequested);
    // Comes after all widgets exist, since retranslate writes to each label and the button
    // unchecked. The empty list then selects the page to start with.
    retranslate();
    setEntities({});
}

void BuilderRelationsTab::setEntities(QList<builder::EntityRow> entities) {
    m_entities = std::move(entities);
    m_stack->setCurrentWidget(m_entities.isEmpty() ? m_empty : m_content);
}

void BuilderRelationsTab::retranslate() {
    m_empty->setText(tr("Create at least two tables for relations."));
    m_title->setText(tr("Relations"));
    m_create->setText(tr("Create relation"));
    m_hint->setText(tr("A relation creates a lookup in the child table and a collection in the parent table."));
}

void BuilderRelationsTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // m_empty is null until the constructor has made it; the test keeps an earlier event from
    // reaching retranslate.
    if (event->type() == QEvent::LanguageChange && m_empty) retranslate();
}

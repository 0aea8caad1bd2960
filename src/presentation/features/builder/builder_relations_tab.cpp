#include "presentation/features/builder/builder_relations_tab.h"

#include "presentation/utils/style_icons.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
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
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_hint);
    column->addSpacing(8);
    m_listTitle = new QLabel(m_content);
    QFont bold = m_listTitle->font();
    bold.setWeight(QFont::DemiBold);
    m_listTitle->setFont(bold);
    column->addWidget(m_listTitle);
    m_noLinks = new QLabel(m_content);
    m_noLinks->setObjectName(QStringLiteral("relationsTabNoLinks"));
    m_noLinks->setWordWrap(true);
    m_noLinks->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_noLinks);
    m_list = new QListWidget(m_content);
    m_list->setObjectName(QStringLiteral("relationsTabList"));
    m_list->setWordWrap(true);
    m_list->setSpacing(3);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    column->addWidget(m_list, 1);
    column->addStretch();
    m_stack->addWidget(m_content);
    connect(m_create, &QPushButton::clicked, this, &BuilderRelationsTab::createRelationRequested);
    retranslate();
    setEntities({});
}

void BuilderRelationsTab::setEntities(QList<builder::EntityRow> entities) {
    if (entities != m_entities) {
        m_entities = std::move(entities);
        fillList();
    }
    m_stack->setCurrentWidget(m_entities.isEmpty() ? m_empty : m_content);
}

void BuilderRelationsTab::setLinks(QList<builder::RelationLink> links) {
    if (links == m_links) return;
    m_links = std::move(links);
    fillList();
}

QString BuilderRelationsTab::linkText(const builder::RelationLink& link, const QList<builder::EntityRow>& entities) {
    const auto title = [&entities](const QString& key) {
        for (const builder::EntityRow& entity : entities)
            if (entity.entityKey == key) return entity.title.isEmpty() ? key : entity.title;
        return key;
    };
    const QString from = title(link.fromEntity);
    const QString to = title(link.toEntity);
    switch (link.kind) {
    case builder::RelationLink::Kind::oneToMany:
        return tr("%1 → %2 (one to many): collection \"%3\", field %4 in %2")
            .arg(from, to, link.collectionName, link.field);
    case builder::RelationLink::Kind::oneToOne:
        return tr("%1 ↔ %2 (one to one): field %3 in %1, field %4 in %2").arg(from, to, link.field, link.secondField);
    case builder::RelationLink::Kind::lookup: break;
    }
    return tr("%1 → %2 (lookup): field %3 in %1").arg(from, to, link.field);
}

void BuilderRelationsTab::fillList() {
    m_list->clear();
    for (const builder::RelationLink& link : m_links) m_list->addItem(linkText(link, m_entities));
    m_list->setVisible(!m_links.isEmpty());
    m_noLinks->setVisible(m_links.isEmpty());
}

void BuilderRelationsTab::retranslate() {
    m_empty->setText(tr("Create at least two tables for relations."));
    m_title->setText(tr("Relations"));
    m_create->setText(tr("Create relation"));
    m_hint->setText(tr("A relation creates a lookup in the child table and a collection in the parent table."));
    m_listTitle->setText(tr("Relations of this database"));
    m_noLinks->setText(tr("No relations yet."));
    fillList();
}

void BuilderRelationsTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange && m_empty) retranslate();
}

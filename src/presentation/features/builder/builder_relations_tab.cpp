#include "presentation/features/builder/builder_relations_tab.h"

BuilderRelationsTab::BuilderRelationsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderRelationsTab"));
}

void BuilderRelationsTab::setEntities(QList<builder::EntityRow> entities) { m_entities = std::move(entities); }

/*
 * Keeps one section per relation given for the selected record, rebuilding them all when the
 * inputs change and otherwise leaving them alone.
 */
#include "presentation/widgets/relations/relations_block.h"

#include "presentation/widgets/relations/relation_section.h"

#include <QSet>
#include <QVBoxLayout>

RelationsBlock::RelationsBlock(RelationsHost& controller, QWidget* parent) : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("relationsBlock"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    hide();
}

// With relations 1, 2 and 3 and a placement for 2, the result is 1 and 3.
QList<CollectionRelationMeta> RelationsBlock::unplacedRelations(const EntityMeta& meta) {
    QSet<qint64> placed;
    for (const FormRelationItemMeta& placement : meta.formRelationItems) placed.insert(placement.relationId);
    QList<CollectionRelationMeta> out;
    for (const CollectionRelationMeta& relation : meta.relations)
        if (!placed.contains(relation.id)) out << relation;
    return out;
}

void RelationsBlock::setInputs(const EntityMeta& parentMeta, const QList<CollectionRelationMeta>& relations,
                               const std::optional<SqlValue>& selectedId) {
    // A null id counts as no selection.
    const std::optional<SqlValue> selected =
        selectedId && !selectedId->isNull() ? selectedId : std::optional<SqlValue>();
    // m_built lets the first call through even if its inputs equal the initial empty members. Of
    // parentMeta, only the entity key is compared.
    if (m_built && m_entityKey == parentMeta.entityKey && m_relations == relations && m_selectedId == selected) return;
    m_built = true;
    m_entityKey = parentMeta.entityKey;
    m_relations = relations;
    m_selectedId = selected;
    // Sections are deleted at once, so pointers taken from sections() earlier are invalid after a
    // rebuild.
    for (RelationSection* section : std::as_const(m_sections)) delete section;
    m_sections.clear();
    setVisible(selected && !relations.isEmpty());
    if (!selected) return;
    for (const CollectionRelationMeta& relation : relations) {
        auto* section = new RelationSection(m_controller, parentMeta, relation, *selected, this);
        layout()->addWidget(section);
        m_sections << section;
    }
}

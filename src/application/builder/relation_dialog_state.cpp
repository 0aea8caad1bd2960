/*
 * Holds the choices for a new relation between two tables and turns them into a result on request.
 * Each setter stores its value and then runs syncLabelField, because tables and direction together
 * decide which table is the parent and so which display fields are valid. The same members are
 * public, so code that assigns tableA, tableB or direction directly has to call syncLabelField
 * itself. result() changes nothing: it checks the tables and fills blank texts with defaults in
 * its copy.
 */
#include "application/builder/relation_dialog_state.h"

#include <algorithm>

namespace builder {

RelationDialogState::RelationDialogState(QList<EntityRow> entities, QHash<QString, QList<FieldRow>> fieldsByEntity)
    : m_entities(std::move(entities)), m_fieldsByEntity(std::move(fieldsByEntity)) {
    // With fewer than two tables both keys stay unset, and result() gives none until two different
    // known tables are set.
    if (m_entities.size() >= 2) {
        tableA = m_entities[0].entityKey;
        tableB = m_entities[1].entityKey;
    }
    syncLabelField();
}

void RelationDialogState::setTableA(const std::optional<QString>& key) {
    tableA = key;
    syncLabelField();
}

void RelationDialogState::setTableB(const std::optional<QString>& key) {
    tableB = key;
    syncLabelField();
}

void RelationDialogState::setDirection(RelationDirection value) {
    direction = value;
    syncLabelField();
}

std::optional<QString> RelationDialogState::parentKey() const {
    if (direction == RelationDirection::oneToOne) return std::nullopt;
    return direction == RelationDirection::aToB ? tableA : tableB;
}

void RelationDialogState::syncLabelField() {
    if (direction == RelationDirection::oneToOne) {
        labelField.reset();
        return;
    }
    const std::optional<QString> parent = parentKey();
    // Without a parent the earlier label field stays; it is checked again once a setter supplies a
    // table.
    if (!parent) return;
    const QList<FieldRow> fields = m_fieldsByEntity.value(*parent);
    if (fields.isEmpty()) {
        labelField = QStringLiteral("id");
        return;
    }
    // A choice survives a change of parent when the new parent has a field of the same name.
    const bool valid = labelField && std::any_of(fields.cbegin(), fields.cend(),
                                                 [&](const FieldRow& f) { return f.name == *labelField; });
    if (!valid) labelField = fields.first().name;
}

std::optional<EntityRow> RelationDialogState::entity(const std::optional<QString>& key) const {
    if (!key) return std::nullopt;
    for (const EntityRow& e : m_entities)
        if (e.entityKey == *key) return e;
    return std::nullopt;
}

std::optional<RelationResult> RelationDialogState::result() const {
    if (!tableA || !tableB || *tableA == *tableB) return std::nullopt;
    const std::optional<EntityRow> a = entity(tableA);
    const std::optional<EntityRow> b = entity(tableB);
    if (!a || !b) return std::nullopt;
    // One to one is treated like aToB here: A takes the parent's place and B the child's.
    const bool bToA = direction == RelationDirection::bToA;
    const EntityRow& parent = bToA ? *b : *a;
    const EntityRow& child = bToA ? *a : *b;
    RelationResult r;
    r.direction = direction;
    r.parentKey = parent.entityKey;
    r.childKey = child.entityKey;
    r.parentTitle = parent.title;
    r.collectionName = collectionName.trimmed();
    if (r.collectionName.isEmpty()) r.collectionName = child.title;
    const bool oneToOne = direction == RelationDirection::oneToOne;
    r.foreignKey = firstForeignKey.trimmed();
    // For A "customer" and B "order", aToB defaults to "customer_id" here and "order_id" as the
    // second key; one to one swaps them, since table A's key then points at B.
    if (r.foreignKey.isEmpty()) r.foreignKey = (oneToOne ? b->entityKey : parent.entityKey) + QStringLiteral("_id");
    r.secondForeignKey = secondForeignKey.trimmed();
    if (r.secondForeignKey.isEmpty())
        r.secondForeignKey = (oneToOne ? a->entityKey : child.entityKey) + QStringLiteral("_id");
    // One to one has its label field cleared by syncLabelField, so table A's key field is used.
    r.labelField = labelField.value_or(parent.keyField);
    return r;
}

}  // namespace builder

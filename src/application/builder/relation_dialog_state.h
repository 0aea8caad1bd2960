#pragma once

#include "application/builder/builder_fields_dialogs.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace builder {

// What the "New relation" dialog holds: the two tables, the direction, the
// texts and the parent's display field, kept valid by syncLabelField.
class RelationDialogState {
public:
    // Table A the first table and B the second when there are two or more.
    RelationDialogState(QList<EntityRow> entities, QHash<QString, QList<FieldRow>> fieldsByEntity);

    std::optional<QString> tableA;
    std::optional<QString> tableB;
    RelationDirection direction = RelationDirection::aToB;
    QString collectionName;
    // "Relation field (FK) in child", or "FK in table A" for one to one.
    QString firstForeignKey;
    QString secondForeignKey;
    std::optional<QString> labelField;

    void setTableA(const std::optional<QString>& key);
    void setTableB(const std::optional<QString>& key);
    void setDirection(RelationDirection value);
    // None for one to one; with the parent chosen: "id" when it has no
    // fields, else its first field unless the current choice names one of
    // its fields ("id" does not).
    void syncLabelField();
    // The parent of a one-to-many direction (A for aToB, B for bToA).
    std::optional<QString> parentKey() const;
    const QList<EntityRow>& entities() const { return m_entities; }
    QList<FieldRow> fieldsOf(const QString& key) const { return m_fieldsByEntity.value(key); }
    // "Create": none while a table is unset or both are the same; else the
    // result with the defaults filled in.
    std::optional<RelationResult> result() const;

private:
    std::optional<EntityRow> entity(const std::optional<QString>& key) const;

    QList<EntityRow> m_entities;
    QHash<QString, QList<FieldRow>> m_fieldsByEntity;
};

}  // namespace builder

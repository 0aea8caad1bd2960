#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/entity_meta.h"

#include <QList>
#include <QWidget>

#include <optional>

class RelationsHost;
class RelationSection;

// The collections of the open record that the form does not place, one
// section each under the form, full width. Shows nothing while no saved
// record is selected. Its sections stay while the record and the list stay
// the same; they follow the browser's refreshes themselves.
class RelationsBlock : public QWidget {
    Q_OBJECT
public:
    explicit RelationsBlock(RelationsHost& host, QWidget* parent = nullptr);

    // The collections of `meta` with no placement in its form (a hidden
    // placement counts as one), in stored order.
    static QList<CollectionRelationMeta> unplacedRelations(const EntityMeta& meta);

    void setInputs(const EntityMeta& parentMeta, const QList<CollectionRelationMeta>& relations,
                   const std::optional<SqlValue>& selectedId);
    const QList<RelationSection*>& sections() const { return m_sections; }

private:
    RelationsHost& m_controller;
    QString m_entityKey;
    QList<CollectionRelationMeta> m_relations;
    std::optional<SqlValue> m_selectedId;
    bool m_built = false;
    QList<RelationSection*> m_sections;
};

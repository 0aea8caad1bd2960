#pragma once

#include "application/builder/builder_entity_row.h"

#include <QList>
#include <QWidget>

// The Relations tab of the builder: collections between the tables. The
// page hands it the tables and acts on its requests; it shows nothing of its
// own yet.
class BuilderRelationsTab : public QWidget {
    Q_OBJECT
public:
    explicit BuilderRelationsTab(QWidget* parent = nullptr);

    void setEntities(QList<builder::EntityRow> entities);
    const QList<builder::EntityRow>& entities() const { return m_entities; }

signals:
    void createRelationRequested();

private:
    QList<builder::EntityRow> m_entities;
};

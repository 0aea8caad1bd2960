#pragma once

#include "application/builder/builder_entity_row.h"

#include <QAbstractListModel>
#include <QList>

#include <optional>

// The tables of the builder's left panel: one row per table, the title as
// its text, the table name and key under roles, the selected one marked.
class BuilderEntityListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TableNameRole = Qt::UserRole + 1, EntityKeyRole, SelectedRole };

    using QAbstractListModel::QAbstractListModel;

    // Resets only when the tables changed (then true); a new selection
    // repaints.
    bool setEntities(const QList<builder::EntityRow>& entities, const std::optional<QString>& selectedKey);
    const builder::EntityRow& entityAt(int row) const { return m_entities.at(row); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<builder::EntityRow> m_entities;
    std::optional<QString> m_selectedKey;
};

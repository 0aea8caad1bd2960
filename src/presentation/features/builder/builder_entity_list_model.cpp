/*
 * Holds the entity rows and the selected key, and answers the view's role queries from them. A
 * changed list resets the model, while a change of key alone sends dataChanged and so keeps the
 * view's scroll position and current row.
 */
#include "presentation/features/builder/builder_entity_list_model.h"

bool BuilderEntityListModel::setEntities(const QList<builder::EntityRow>& entities,
                                         const std::optional<QString>& selectedKey) {
    if (entities != m_entities) {
        beginResetModel();
        m_entities = entities;
        m_selectedKey = selectedKey;
        endResetModel();
        return true;
    }
    if (selectedKey == m_selectedKey) return false;
    m_selectedKey = selectedKey;
    // An empty list is skipped, as its last row would be -1.
    if (!m_entities.isEmpty()) emit dataChanged(index(0), index(int(m_entities.size()) - 1), {SelectedRole});
    return false;
}

int BuilderEntityListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entities.size());
}

QVariant BuilderEntityListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entities.size()) return {};
    const builder::EntityRow& e = m_entities.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: return e.title;
    case TableNameRole: return e.tableName;
    case EntityKeyRole: return e.entityKey;
    // An unset key equals no entity key, so no row is marked.
    case SelectedRole: return m_selectedKey == e.entityKey;
    default: return {};
    }
}

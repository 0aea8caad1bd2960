/*
 * Stores the events of a list together with one looked-up entity title per row.
 */
#include "presentation/features/calendar/calendar_event_list_model.h"

void CalendarEventListModel::setEvents(QList<CalendarEventProjection> events, const MetaRegistry* registry) {
    beginResetModel();
    m_events = std::move(events);
    m_entityTitles.clear();
    m_entityTitles.reserve(m_events.size());
    for (const CalendarEventProjection& event : m_events) {
        // One title is added per event, even when the registry is null or lacks the entity, so
        // both lists share row numbers.
        const auto entity = registry ? registry->constFind(event.entityKey) : MetaRegistry::const_iterator();
        m_entityTitles.append(registry && entity != registry->cend() ? entity->title : event.entityKey);
    }
    endResetModel();
}

QVariant CalendarEventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_events.size()) return {};
    if (role == Qt::DisplayRole) return m_events[index.row()].title;
    return {};
}

#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "domain/meta/meta_registry.h"

#include <QAbstractListModel>

// The rows of a list of event tiles: one event per row, with the title of
// its entity (the registry's, else the entity key).
class CalendarEventListModel : public QAbstractListModel {
public:
    explicit CalendarEventListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    void setEvents(QList<CalendarEventProjection> events, const MetaRegistry* registry);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_events.size()); }
    QVariant data(const QModelIndex& index, int role) const override;

    const CalendarEventProjection& event(int row) const { return m_events[row]; }
    const QString& entityTitle(int row) const { return m_entityTitles[row]; }

private:
    QList<CalendarEventProjection> m_events;
    QStringList m_entityTitles;
};

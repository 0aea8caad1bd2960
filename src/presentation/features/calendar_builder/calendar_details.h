#pragma once

#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QScrollArea>

// The selected calendar view on the calendar builder page: its name with
// "Records" (a new source), the layout with "Configure" and its summary, and
// the view's sources as cards with "Edit" and "Delete".
class CalendarDetails : public QScrollArea {
    Q_OBJECT
public:
    CalendarDetails(const CalendarViewMeta& view, const MetaRegistry& registry, QWidget* parent = nullptr);

signals:
    void addSourceRequested();
    void editSourceRequested(const CalendarSourceMeta& source);
    void deleteSourceRequested(const CalendarSourceMeta& source);
    void editLayoutRequested();

private:
    QWidget* sourceCard(const CalendarSourceMeta& source, const MetaRegistry& registry, QWidget* parent);
};

#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "domain/meta/meta_registry.h"

#include <QListView>

#include <functional>

class CalendarEventListModel;

// A list of full event cards: a list view whose rows the card painter draws,
// so a long list holds no widget per event. A click on a card calls
// onRecordTap with the event's entity key and record id.
class EventCardList : public QListView {
public:
    struct Spacing {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        // Below each card.
        int gap = 8;
    };

    explicit EventCardList(Spacing spacing, QWidget* parent = nullptr);

    void setEvents(QList<CalendarEventProjection> events, const MetaRegistry* registry);
    // Keeps the list as high as its cards at its width: it never scrolls.
    void setFitsContent(bool fits);
    void setClock(std::function<DateTimeValue()> clock);

    int count() const;
    // The height of every card with the spacing, at `width`.
    int contentHeight(int width) const;
    // The card of `row` in the viewport's coordinates.
    QRect cardRect(int row) const;

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class Delegate;

    CalendarEventListModel* m_model;
    Delegate* m_delegate;
    Spacing m_spacing;
    bool m_fits = false;
};

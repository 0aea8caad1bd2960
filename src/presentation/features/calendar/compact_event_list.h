#pragma once

#include "application/calendar/calendar_event_projection.h"

#include <QListView>

#include <functional>
#include <optional>

class CalendarEventListModel;

// The events scrolled out of sight above and below in a list.
struct HiddenCounts {
    int above = 0;
    int below = 0;
    bool operator==(const HiddenCounts&) const = default;
};

// An item of a list in view: its index and its leading and trailing edges as
// fractions of the viewport's height (0 at the top, 1 at the bottom).
struct ListItemPosition {
    int index = 0;
    double leading = 0;
    double trailing = 0;
};

// A list of compact event tiles, one line each in rows of equal height, as
// the month views show a day's events; a list view with a painting
// delegate. It reports the counts of the events scrolled out of sight after
// every layout and scroll.
class CompactEventList : public QListView {
public:
    explicit CompactEventList(QWidget* parent = nullptr);

    // Shows `events` from the first; the counts follow at once.
    void setEvents(QList<CalendarEventProjection> events);
    void setClock(std::function<DateTimeValue()> clock);
    int count() const;
    int rowHeight() const;

    // The positions of the items in view at the current scroll position.
    QList<ListItemPosition> itemPositions() const;
    const HiddenCounts& hiddenCounts() const { return m_hidden; }

    // The counts for `n` events and the items in view: the items at least
    // half in view count as shown (else those with any part in view); above
    // = the first shown index, below = n − last − 1. None when nothing is in
    // view (the counts stay as they are).
    static std::optional<HiddenCounts> hiddenCountsFor(const QList<ListItemPosition>& positions, int n);

    std::function<void(const QString& entityKey, const SqlValue& recordId)> onRecordTap;
    std::function<void(HiddenCounts counts)> onHiddenCountsChanged;

protected:
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    class Delegate;
    void updateHiddenCounts();

    CalendarEventListModel* m_model;
    Delegate* m_delegate;
    HiddenCounts m_hidden;
};

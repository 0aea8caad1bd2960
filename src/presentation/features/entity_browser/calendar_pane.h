#pragma once

#include "core/utils/date_time_value.h"
#include "data/sqlite/sql_value.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CalendarViewReads;
class QWidget;
class StoppedFormulas;

// What the browser's calendar mode gives the calendar screen on each redraw.
struct CalendarPaneInputs {
    // The reads of the open database's calendar views and events.
    std::shared_ptr<CalendarViewReads> reads;
    std::shared_ptr<const MetaRegistry> registry;
    // The browser's data-change counter: each new value loads the events again.
    int dataRefresh = 0;
    // Scope of the remembered choices (the open database's path).
    QString stateScope;
    // The table the calendar was opened from, or the active one.
    QString activeEntityKey;
    // The browser's record of the formulas its current load met stopped.
    std::shared_ptr<StoppedFormulas> stoppedFormulas;

    bool operator==(const CalendarPaneInputs&) const = default;
};

// The calendar screen as the entity browser hosts it in its calendar mode.
// The browser does not make it itself: the application hands it a factory
// (CalendarPaneFactory), so that the browser knows only this interface.
class CalendarPane {
public:
    using RecordTap = std::function<void(const QString& entityKey, const SqlValue& recordId)>;
    using CreateAt = std::function<void(const CalendarViewMeta& view, const DateTimeValue& dateTime,
                                        const std::optional<SqlValue>& resourceId)>;

    virtual ~CalendarPane() = default;
    // The screen's widget; the browser places it and deletes it with the pane.
    virtual QWidget* widget() = 0;
    virtual void setInputs(const CalendarPaneInputs& inputs) = 0;
    // A tap on an event, and a request to create a record at a slot or day.
    virtual void setCallbacks(RecordTap onRecordTap, CreateAt onCreateAt) = 0;
};

// Makes a calendar pane whose widget is a child of `parent`; the widget owns
// the pane (deleting the widget ends both).
using CalendarPaneFactory = std::function<CalendarPane*(QWidget* parent)>;

#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "application/calendar/calendar_range.h"
#include "application/calendar/calendar_resource_projection.h"
#include "data/db/read_ticket.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class DbExecutor;
class RecordReader;
class StoppedFormulas;

// The events of one load grouped by the calendar date and the month of their
// start, once per load, so that month cells and year cards only look up.
struct CalendarEventBuckets {
    // Indexes into the load's events, in their order.
    QHash<qint64, QList<int>> byStartDate;
    QHash<qint64, int> countByStartMonth;

    static qint64 dateKey(qint64 year, int month, int day) { return year * 10000 + month * 100 + day; }
    static qint64 monthKey(qint64 year, int month) { return year * 100 + month; }
    static CalendarEventBuckets of(const QList<CalendarEventProjection>& events);
};

// The events and resources of one view over one range, as read.
struct CalendarEventsRead {
    QList<CalendarEventProjection> events;
    QList<CalendarResourceProjection> resources;
    CalendarEventBuckets buckets;
};

// The calendar screen's reads of one open database: the views and the
// events of a range run on the worker read connection, so that the UI thread
// never waits for them; the schema of the calendar and rule stores is
// ensured on the main connection first (the worker cannot write). A read
// whose ticket is overtaken is not started or is interrupted; it ends in the
// reader's failure. Copies share the reader; a read keeps it alive.
class CalendarViewReads {
public:
    CalendarViewReads(std::shared_ptr<RecordReader> reader, DbExecutor& main)
        : m_reader(std::move(reader)), m_main(&main) {}

    // On the UI thread, before the first read; once per object.
    void ensureSchema();

    // Every calendar view with its sources, in the store's order.
    QCoro::Task<QList<CalendarViewMeta>> views(ReadTicket ticket);

    struct EventsRequest {
        std::shared_ptr<const MetaRegistry> registry;
        std::optional<QString> languageCode;
        CalendarRange range;
        CalendarViewMeta view;
        // False when only counts are shown: no card texts are built.
        bool buildTexts = true;
        // The formulas the screen's load met stopped
        // (CalendarEventRepo::LoadOptions::stoppedFormulas); none: the read
        // keeps a record of its own.
        std::shared_ptr<StoppedFormulas> stoppedFormulas;
    };
    QCoro::Task<CalendarEventsRead> events(EventsRequest request, ReadTicket ticket);

private:
    std::shared_ptr<RecordReader> m_reader;
    DbExecutor* m_main;
    bool m_schemaEnsured = false;
};

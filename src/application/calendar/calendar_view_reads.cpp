/*
 * Runs the calendar's database reads as coroutines on the reader's connection and groups the
 * loaded events by start date and month. ensureSchema has to run on the main connection first,
 * because the reads rely on the tables being there. Each read then packs its work into a function
 * that receives the worker's executor, hands it to the reader with the ticket, and awaits the
 * result.
 */
#include "application/calendar/calendar_view_reads.h"

#include "application/calendar/calendar_event_repo.h"
#include "application/calendar/calendar_repo.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "core/errors/app_exception.h"
#include "data/db/record_reader.h"
#include "data/repositories/stopped_formulas.h"

// Each read takes what it needs before its first co_await and touches no
// member after it: the object may be gone when the read ends.

CalendarEventBuckets CalendarEventBuckets::of(const QList<CalendarEventProjection>& events) {
    // An event counts only under the date and month it starts in, even when it lasts longer. A
    // start on 5 March 2024 goes under 20240305 and 202403. The stored numbers are positions, so
    // the buckets fit only this list in this order.
    CalendarEventBuckets buckets;
    for (int i = 0; i < events.size(); ++i) {
        const DateTimeValue::Fields f = events[i].start.fields();
        buckets.byStartDate[dateKey(f.year, f.month, f.day)].append(i);
        ++buckets.countByStartMonth[monthKey(f.year, f.month)];
    }
    return buckets;
}

void CalendarViewReads::ensureSchema() {
    // The flag is set after both stores succeed, so a call that threw is tried again in full next
    // time.
    if (m_schemaEnsured) return;
    CalendarRepo(*m_main).ensureSchema();
    ResourceRuleRepo(*m_main).ensureSchema();
    m_schemaEnsured = true;
}

QCoro::Task<QList<CalendarViewMeta>> CalendarViewReads::views(ReadTicket ticket) {
    // This copy keeps the reader alive while the coroutine is suspended.
    const std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) throw StateError(QStringLiteral("The database has no read connection."));
    std::function<QList<CalendarViewMeta>(DbExecutor&)> body = [](DbExecutor& executor) {
        CalendarRepo repo(executor);
        // The worker connection cannot write, so the repo must not try to create its tables here.
        repo.assumeSchemaEnsured();
        return repo.listCalendarViews();
    };
    QCoro::Task<QList<CalendarViewMeta>> read =
        reader->readExecutor<QList<CalendarViewMeta>>(std::move(body), std::move(ticket));
    co_return co_await std::move(read);
}

QCoro::Task<CalendarEventsRead> CalendarViewReads::events(EventsRequest request, ReadTicket ticket) {
    const std::shared_ptr<RecordReader> reader = m_reader;
    if (!reader) throw StateError(QStringLiteral("The database has no read connection."));
    // The request is moved into the function, which thus owns the registry, view and options it
    // uses on the worker.
    std::function<CalendarEventsRead(DbExecutor&)> body = [request = std::move(request)](DbExecutor& executor) {
        CalendarEventRepo repo(executor, *request.registry);
        CalendarEventRepo::LoadOptions options;
        options.buildTexts = request.buildTexts;
        // Without the host's record, the load keeps one of its own.
        options.stoppedFormulas =
            request.stoppedFormulas ? request.stoppedFormulas : std::make_shared<StoppedFormulas>();
        CalendarEventsRead result;
        result.events = repo.loadEvents(request.languageCode, request.range, request.view, options).events;
        result.resources = repo.listResources(request.view);
        // Grouping here keeps that work off the UI thread and ties the buckets to the very list
        // returned with them.
        result.buckets = CalendarEventBuckets::of(result.events);
        return result;
    };
    QCoro::Task<CalendarEventsRead> read = reader->readExecutor<CalendarEventsRead>(std::move(body), std::move(ticket));
    co_return co_await std::move(read);
}

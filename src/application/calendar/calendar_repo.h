#pragma once

#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DbExecutor;
class SqlRow;

// Reads and writes the calendar definitions: the tables calendar_view,
// calendar_source and calendar_resource of the open database. The tables are
// created on first use (ensureSchema, once per repository; a failure leaves
// the next operation to try again). Borrows the executor; SQL errors reach
// the caller.
class CalendarRepo {
public:
    explicit CalendarRepo(DbExecutor& executor);

    // Creates the three tables, adds calendar_source.card_json to older
    // tables, and creates the two indexes over calendar_source.
    void ensureSchema();

    // Every view ordered by name without regard to case, then by id, each with
    // its sources and resource row.
    QList<CalendarViewMeta> listCalendarViews();
    // The view's sources by sort order, then id.
    QList<CalendarSourceMeta> listCalendarSources(qint64 viewId);
    // A new view with the defaults (week, calendar, 30-minute slots); its id.
    qint64 createCalendarView(const QString& name);
    // Rewrites every column of the view but id and created_at.
    void updateCalendarView(const CalendarViewMeta& view);
    // Deletes the view with its sources and resource row, all or nothing.
    void deleteCalendarView(qint64 viewId);
    // Inserts the source into the view when `id` is none, else updates the
    // source of that id (source.id is not read); the source's id.
    qint64 upsertCalendarSource(std::optional<qint64> id, qint64 calendarViewId, const CalendarSourceMeta& source);
    void deleteCalendarSource(qint64 sourceId);

    // Creates, when missing, the indexes through which the events of a
    // range are read without scanning the tables of the view's sources: over
    // each source's start column (and end column when set), and a partial
    // index over the starts stored in other forms. Sources over entities the
    // registry lacks, or with unsafe names, are passed over. Events load the
    // same without these indexes, only slower. Runs on the main connection
    // (the event reads may run on a read-only one).
    void ensureEventIndexes(const CalendarViewMeta& view, const MetaRegistry& registry);
    // The statements ensureEventIndexes would run for the views' sources
    // whose indexes are not all there yet, each once: a quick read of the
    // schema, so that the long part can run on another connection.
    QStringList missingEventIndexStatements(const QList<CalendarViewMeta>& views, const MetaRegistry& registry);

    bool schemaEnsured() const { return m_schemaEnsured; }
    // For a store on a read-only connection whose schema the caller has
    // ensured on the writing connection: ensureSchema does nothing.
    void assumeSchemaEnsured() { m_schemaEnsured = true; }

    // The statements that create the three tables, as stored in the schema.
    static const QString kCreateViewTable;
    static const QString kCreateSourceTable;
    static const QString kCreateResourceTable;

private:
    CalendarSourceMeta readSource(const SqlRow& row) const;

    DbExecutor& m_executor;
    bool m_schemaEnsured = false;
};

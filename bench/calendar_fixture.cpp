/*
 * Builds, once per process, the encrypted calendar database that benchmarks read, together with
 * the entity metadata and the calendar view describing it. The constructor declares the metadata,
 * fills the tables with raw SQL in one transaction, and then stores the view through CalendarRepo
 * and reads it back. Field names in the metadata, columns in the SQL and names in the view's
 * source have to agree, as they are written out separately.
 */
#include "calendar_fixture.h"

#include "application/calendar/calendar_repo.h"
#include "data/sqlite/sqlite_db.h"

#include <sqlite3.h>

#include <string>

namespace bench {

namespace {

FieldMeta calendarFixtureField(const char* name, FieldType type = FieldType::Text) {
    FieldMeta f;
    f.name = QLatin1String(name);
    // The label equals the name, so a card line is labelled "title" or "client"; the benchmark's
    // raw loader writes the same labels and compares the events.
    f.label = f.name;
    f.type = type;
    return f;
}

EntityMeta calendarFixtureEntity(const char* key, QList<FieldMeta> fields, QList<LookupFieldMeta> lookups = {}) {
    EntityMeta e;
    e.entityKey = QLatin1String(key);
    e.tableName = e.entityKey;
    // The key column comes first in each entity, so callers list only the other fields.
    e.fields = {calendarFixtureField("id", FieldType::Int)};
    e.fields.append(fields);
    e.lookups = std::move(lookups);
    return e;
}

}  // namespace

// The static local is built on the first call, so a run that never asks for the fixture does not
// pay for filling it. Later callers share the same object and should leave its data unchanged.
CalendarFixture& CalendarFixture::get() {
    static CalendarFixture fixture;
    return fixture;
}

CalendarFixture::CalendarFixture() {
    meta.insert("region", calendarFixtureEntity("region", {calendarFixtureField("title")}));
    meta.insert("client", calendarFixtureEntity(
                              "client", {calendarFixtureField("name"), calendarFixtureField("region", FieldType::Int)},
                              {LookupFieldMeta{"region", "region", "title", std::nullopt, false}}));
    meta.insert("booking", calendarFixtureEntity(
                               "booking",
                               {calendarFixtureField("title"), calendarFixtureField("starts_at", FieldType::Datetime),
                                calendarFixtureField("ends_at", FieldType::Datetime),
                                calendarFixtureField("client", FieldType::Int)},
                               {LookupFieldMeta{"client", "client", "name", std::nullopt, false}}));

    path = dir.emptyFile(QStringLiteral("calendar.bq"));
    db = SqliteDb::openEncrypted(path);
    exec = std::make_unique<Sqlite3Executor>(*db);
    sqlite3* handle = db->connection()->handle();
    // The transaction opened here stays open until the COMMIT after the bookings. Clients spread
    // over regions 1 to 50: client 49 gets region 50, client 50 gets region 1.
    rawExec(handle,
            "BEGIN;"
            "CREATE TABLE region (id INTEGER PRIMARY KEY, title TEXT);"
            "CREATE TABLE client (id INTEGER PRIMARY KEY, name TEXT, region INTEGER);"
            "CREATE TABLE booking (id INTEGER PRIMARY KEY, title TEXT, starts_at TEXT, "
            "ends_at TEXT, client INTEGER);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
            "INSERT INTO region SELECT i, 'Region ' || i FROM n;"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
            "INSERT INTO client SELECT i, 'Client ' || i, 1 + i % 50 FROM n;");
    // Spaces the starts evenly over kDays. The factor 1440.0 keeps the division fractional: a step
    // of about 5.3 minutes would shrink to 5 in integers and the rows would end too early. The
    // CAST then cuts each start to a whole minute.
    const std::string minute = "CAST(i * " + std::to_string(kDays * 1440.0 / kRows) + " AS INTEGER)";
    // Lengths cycle from 30 to 150 minutes: row 5 lasts 30, row 4 lasts 150. Clients jump about,
    // row 1 to 7920 and row 2 to 15839; 7919 shares no factor with 20,000, so any 20,000
    // consecutive rows name each client once.
    const std::string fill = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                             std::to_string(kRows) +
                             ") INSERT INTO booking SELECT i, 'Booking ' || i, "
                             "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || " +
                             minute +
                             " || ' minutes'), "
                             "strftime('%Y-%m-%dT%H:%M:00', '2020-01-01', '+' || (" +
                             minute + " + 30 + (i % 5) * 30) || ' minutes'), 1 + (i * 7919) % 20000 FROM n;";
    rawExec(handle, fill.c_str());
    rawExec(handle, "COMMIT;");

    CalendarRepo repo(*exec);
    const qint64 id = repo.createCalendarView(QStringLiteral("Bookings"));
    CalendarSourceMeta source;
    source.entityKey = "booking";
    source.startField = "starts_at";
    source.endField = QString("ends_at");
    source.titleTemplate = "{{title}}";
    // The badge follows a dotted path from the booking's client to that client's region.
    source.cardJson = R"({"title_fields":["title"],"subtitle_fields":["client"],"badge_fields":["client.region"]})";
    repo.upsertCalendarSource(std::nullopt, id, source);
    // The view is taken from the repository's list, so it carries the stored source as well as the
    // id.
    for (const CalendarViewMeta& stored : repo.listCalendarViews())
        if (stored.id == id) view = stored;
    view.defaultMode = CalendarMode::Week;
    repo.updateCalendarView(view);
    for (const CalendarViewMeta& stored : repo.listCalendarViews())
        if (stored.id == id) view = stored;
    // Runs last, as it needs the stored view with its source and the metadata.
    repo.ensureEventIndexes(view, meta);
}

}  // namespace bench

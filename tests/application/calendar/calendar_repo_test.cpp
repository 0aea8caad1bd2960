/*
 * Drives CalendarRepo against an SQLite test database and compares the outcome with raw SQL, with
 * the repository's own listings, or with both. The repository lays out its tables on its first
 * operation or on ensureSchema(), not on construction. Tests that write rows by hand therefore
 * call one of these first, while the older-table and failed-schema tests make tables of their own
 * before the repository exists. From there the tests follow views, their sources and their
 * resource through creating, listing, updating and deleting, including a delete and a schema step
 * that fail.
 */
#include "application/calendar/calendar_repo.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_exception.h"
#include "domain/meta/calendar_layout_settings.h"
#include "support/db_test_support.h"
#include "support/file_triggers.h"

#include <gtest/gtest.h>

namespace {

// Its helpers query through exec() and go round the repository, so a value written wrongly and
// read back wrongly in the same way still shows up.
class CalendarRepoTest : public EncryptedDbTest {
protected:
    // Sorting by name makes the result independent of the order in which the schema steps ran, so
    // it can be compared with a fixed list.
    QStringList schemaNames(const QString& type) {
        QStringList names;
        for (const SqlRow& row : exec().rawQuery("SELECT name FROM sqlite_master WHERE type = ? ORDER BY name", {type}))
            names.append(row.value("name").toText());
        return names;
    }
    // The text in sqlite_master covers defaults and constraints as well as columns. ALTER TABLE
    // ADD COLUMN changes this text too, which the older-table test relies on.
    QString storedSql(const QString& name) {
        return scalar("SELECT sql FROM sqlite_master WHERE name = ?", {name}).toText();
    }
    // Sets what a source needs and leaves the optional fields unset. Passing no id asks for an
    // insert, so the result is the new row's id. Sources added with the default sortOrder of 0 tie
    // and then list by id.
    qint64 addSource(CalendarRepo& repo, qint64 viewId, const QString& entity, qint64 sortOrder = 0) {
        CalendarSourceMeta source;
        source.entityKey = entity;
        source.startField = "starts_at";
        source.titleTemplate = "{{name}}";
        source.sortOrder = sortOrder;
        return repo.upsertCalendarSource(std::nullopt, viewId, source);
    }
};

TEST_F(CalendarRepoTest, FreshDatabaseGetsTheTablesAndIndexesAsLaidOut) {
    CalendarRepo repo(exec());
    // This first listing creates the schema, so an empty result also means that the new tables
    // could be queried.
    EXPECT_TRUE(repo.listCalendarViews().isEmpty());
    EXPECT_TRUE(repo.schemaEnsured());
    // sqlite_sequence is SQLite's own table, made because the id columns use AUTOINCREMENT. A
    // table added to the schema has to be added here as well.
    EXPECT_EQ(schemaNames("table"),
              QStringList({"calendar_resource", "calendar_source", "calendar_view", "sqlite_sequence"}));
    // The filter keeps names containing "idx_", which leaves out indexes that SQLite makes for
    // itself under sqlite_autoindex_ names.
    EXPECT_EQ(schemaNames("index").filter("idx_"),
              QStringList({"idx_calendar_source_entity", "idx_calendar_source_view"}));
    // SQLite keeps the statement as written from "CREATE TABLE" on, without
    // "IF NOT EXISTS" and the final ";" and line break.
    const auto stored = [](QString ddl) {
        ddl.replace("CREATE TABLE IF NOT EXISTS", "CREATE TABLE");
        // Drops two characters, the semicolon and the line break. The lambda takes its text by
        // value, so the shared constants stay as they are.
        ddl.chop(QStringLiteral(";\n").size());
        return ddl;
    };
    EXPECT_EQ(storedSql("calendar_view"), stored(CalendarRepo::kCreateViewTable));
    EXPECT_EQ(storedSql("calendar_source"), stored(CalendarRepo::kCreateSourceTable));
    EXPECT_EQ(storedSql("calendar_resource"), stored(CalendarRepo::kCreateResourceTable));
    // The comparisons above follow whatever the constants say. These literals pin the start and
    // the end of the source table's text, including the cascade from a view to its sources.
    EXPECT_TRUE(
        CalendarRepo::kCreateSourceTable.startsWith("CREATE TABLE IF NOT EXISTS calendar_source (\n"
                                                    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"));
    EXPECT_TRUE(CalendarRepo::kCreateSourceTable.endsWith(
        "  updated_at TEXT,\n"
        "  FOREIGN KEY(calendar_view_id) REFERENCES calendar_view(id) ON DELETE CASCADE\n);\n"));
    EXPECT_EQ(storedSql("idx_calendar_source_view"),
              "CREATE INDEX idx_calendar_source_view\nON calendar_source(calendar_view_id, sort_order, id)");
    EXPECT_EQ(storedSql("idx_calendar_source_entity"),
              "CREATE INDEX idx_calendar_source_entity\nON calendar_source(entity_key)");
}

TEST_F(CalendarRepoTest, OlderSourceTableGainsCardJsonAndItsRowsReadNone) {
    // These tables exist before the repository does, so CREATE TABLE IF NOT EXISTS passes over
    // them and card_json can come only from a separate step that adds the column. The row's
    // end_field holds three spaces, to show how blank text is read.
    exec().rawUpdate(
        "CREATE TABLE calendar_view (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
        "default_mode TEXT NOT NULL DEFAULT 'week', timezone TEXT, range_kind TEXT NOT NULL DEFAULT "
        "'calendar', range_start_time TEXT, range_duration_minutes INTEGER, workday_start_time TEXT, "
        "workday_end_time TEXT, slot_minutes INTEGER NOT NULL DEFAULT 30, hidden_weekdays_json TEXT, "
        "settings_json TEXT, created_at TEXT, updated_at TEXT);"
        "CREATE TABLE calendar_source (id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_view_id INTEGER "
        "NOT NULL, entity_key TEXT NOT NULL, start_field TEXT NOT NULL, end_field TEXT, duration_field "
        "TEXT, all_day_field TEXT, title_template TEXT NOT NULL, subtitle_template TEXT, color_field "
        "TEXT, status_field TEXT, resource_field TEXT, filter_json TEXT, sort_order INTEGER NOT NULL "
        "DEFAULT 0, readonly INTEGER NOT NULL DEFAULT 0, created_at TEXT, updated_at TEXT);"
        "INSERT INTO calendar_view(id, name) VALUES(1, 'Old');"
        "INSERT INTO calendar_source(calendar_view_id, entity_key, start_field, title_template, "
        "end_field) VALUES(1, 'visits', 'day', '{{name}}', '   ');");
    CalendarRepo repo(exec());
    const QList<CalendarViewMeta> views = repo.listCalendarViews();
    ASSERT_EQ(views.size(), 1);
    ASSERT_EQ(views[0].sources.size(), 1);
    EXPECT_EQ(views[0].sources[0].cardJson, std::nullopt);
    // Blank text reads as no value, the same as NULL, so a caller need not test for both.
    EXPECT_EQ(views[0].sources[0].endField, std::nullopt);
    EXPECT_EQ(views[0].sources[0].entityKey, "visits");
    // The quoted name shows that the column was added later: SQLite appends an added column's
    // definition to the stored statement as it was written.
    EXPECT_TRUE(storedSql("calendar_source").contains("\"card_json\" TEXT"));
    // A second repository finds the column and adds nothing.
    CalendarRepo again(exec());
    // Adding a column that is already there is an error in SQLite, so the second run has to look
    // before it alters.
    EXPECT_NO_THROW(again.ensureSchema());
}

// Made in the order beta, Alpha, alpha, the views get rising ids. Alpha and alpha are equal when
// case is ignored, so the lower id goes first, and beta comes last although it is the oldest.
TEST_F(CalendarRepoTest, ViewsListByNameWithoutCaseThenById) {
    CalendarRepo repo(exec());
    const qint64 beta = repo.createCalendarView("beta");
    const qint64 upperAlpha = repo.createCalendarView("Alpha");
    const qint64 lowerAlpha = repo.createCalendarView("alpha");
    QList<qint64> ids;
    QStringList names;
    for (const CalendarViewMeta& view : repo.listCalendarViews()) {
        ids.append(view.id);
        names.append(view.name);
    }
    EXPECT_EQ(names, QStringList({"Alpha", "alpha", "beta"}));
    EXPECT_EQ(ids, QList<qint64>({upperAlpha, lowerAlpha, beta}));
}

TEST_F(CalendarRepoTest, CreatedViewHoldsTheDefaults) {
    CalendarRepo repo(exec());
    const qint64 id = repo.createCalendarView("Rooms");
    // Reads the raw row first: a default filled in while reading would otherwise look the same as
    // one that was stored.
    const SqlRow row = exec().rawQuery("SELECT * FROM calendar_view WHERE id = ?", {id}).at(0);
    EXPECT_EQ(row.value("name").toText(), "Rooms");
    EXPECT_EQ(row.value("default_mode").toText(), "week");
    EXPECT_EQ(row.value("range_kind").toText(), "calendar");
    EXPECT_EQ(row.value("slot_minutes"), SqlValue(30));
    for (const char* column : {"timezone", "range_start_time", "range_duration_minutes", "workday_start_time",
                               "workday_end_time", "hidden_weekdays_json", "settings_json"}) {
        EXPECT_TRUE(row.value(column).isNull()) << column;
    }
    // The closing Z marks the time as UTC in ISO 8601.
    EXPECT_TRUE(row.value("created_at").toText().endsWith('Z'));
    EXPECT_EQ(row.value("created_at"), row.value("updated_at"));
    const CalendarViewMeta view = repo.listCalendarViews().at(0);
    EXPECT_EQ(view.id, id);
    EXPECT_EQ(view.defaultMode, CalendarMode::Week);
    EXPECT_EQ(view.slotMinutes, 30);
    EXPECT_TRUE(view.sources.isEmpty());
    // A view without a row in calendar_resource has no resource at all, rather than one with empty
    // fields.
    EXPECT_EQ(view.resource, std::nullopt);
}

TEST_F(CalendarRepoTest, StoredColumnsReadWithTheirFallbacks) {
    CalendarRepo repo(exec());
    // The loop starts with raw SQL on calendar_view, so the table must be made here and not by the
    // first listing.
    repo.ensureSchema();
    // The first five members are written to the columns as they stand, and the other five are what
    // the listing must make of them. SqlValue lets one column take text, a number or NULL from
    // case to case.
    const struct {
        SqlValue mode, rangeKind, slot, weekdays, settings;
        CalendarMode readMode;
        CalendarRangeKind readKind;
        qint64 readSlot;
        QList<qint64> readWeekdays;
        CalendarWeekStartMode readWeekStart;
    } cases[] = {
        {"Week",
         "",
         0,
         R"([1,"2","x",3.7])",
         R"({"week_start":"sunday"})",
         CalendarMode::Week,
         CalendarRangeKind::Calendar,
         30,
         {1, 2, 3},
         CalendarWeekStartMode::Sunday},
        {"agenda",
         "shift",
         -5,
         "oops",
         "not json",
         CalendarMode::Week,
         CalendarRangeKind::Shift,
         30,
         {},
         CalendarWeekStartMode::Auto},
        {"month",
         "custom",
         12.9,
         SqlValue(),
         SqlValue(),
         CalendarMode::Month,
         CalendarRangeKind::Custom,
         12,
         {},
         CalendarWeekStartMode::Auto},
    };
    // "Week" matches without regard to case, and the unknown "agenda" falls back to week. Slots of
    // 0 and -5 become 30, while 12.9 stays a real number in the INTEGER column and reads as 12. In
    // [1,"2","x",3.7] the text "2" counts as 2, "x" is dropped and 3.7 becomes 3. Broken JSON
    // gives no hidden weekdays and an automatic week start instead of an error.
    for (const auto& c : cases) {
        // Leaves the new row as the only one, so at(0) below is the row of this case.
        exec().rawUpdate("DELETE FROM calendar_view");
        exec().rawInsert(
            "INSERT INTO calendar_view(name, default_mode, range_kind, slot_minutes, "
            "hidden_weekdays_json, settings_json) VALUES('v', ?, ?, ?, ?, ?)",
            {c.mode, c.rangeKind, c.slot, c.weekdays, c.settings});
        const CalendarViewMeta view = repo.listCalendarViews().at(0);
        const std::string label = c.mode.toText().toStdString();
        EXPECT_EQ(view.defaultMode, c.readMode) << label;
        EXPECT_EQ(view.rangeKind, c.readKind) << label;
        EXPECT_EQ(view.slotMinutes, c.readSlot) << label;
        EXPECT_EQ(view.hiddenWeekdays, c.readWeekdays) << label;
        // The view carries its settings as text; CalendarLayoutSettings parses them and supplies
        // Auto for NULL or text that is not JSON.
        EXPECT_EQ(CalendarLayoutSettings::fromJsonString(view.settingsJson).weekStartMode, c.readWeekStart) << label;
    }
}

TEST_F(CalendarRepoTest, UpdateRewritesTheViewAndNormalisesSlotAndWeekdays) {
    CalendarRepo repo(exec());
    const qint64 id = repo.createCalendarView("Rooms");
    CalendarViewMeta view = repo.listCalendarViews().at(0);
    view.name = "Halls";
    view.defaultMode = CalendarMode::ResourceDay;
    view.slotMinutes = -5;
    view.workdayStartTime = "09:00";
    view.hiddenWeekdays = {0, 6};
    view.settingsJson = CalendarLayoutSettings{}.toJsonString();
    repo.updateCalendarView(view);
    const SqlRow row = exec().rawQuery("SELECT * FROM calendar_view WHERE id = ?", {id}).at(0);
    // The raw column holds 30, so -5 was replaced on writing and not merely hidden on reading.
    EXPECT_EQ(row.value("slot_minutes"), SqlValue(30));
    EXPECT_EQ(row.value("default_mode").toText(), "resource_day");
    EXPECT_EQ(row.value("hidden_weekdays_json").toText(), "[0,6]");
    EXPECT_EQ(row.value("workday_start_time").toText(), "09:00");
    EXPECT_NE(row.value("updated_at"), SqlValue());
    const CalendarViewMeta read = repo.listCalendarViews().at(0);
    // The caller's copy still says -5, because the update normalises what it stores and not its
    // argument. With that one field aligned, the whole view must compare equal, the new name
    // included.
    view.slotMinutes = 30;
    EXPECT_EQ(read, view);

    // An empty list is stored as NULL, not as "[]".
    view.hiddenWeekdays.clear();
    repo.updateCalendarView(view);
    EXPECT_TRUE(scalar("SELECT hidden_weekdays_json FROM calendar_view WHERE id = ?", {id}).isNull());
    // No row has this id. An UPDATE that matches nothing is no error in SQLite, and the repository
    // passes that on silently.
    view.id = 999;
    EXPECT_NO_THROW(repo.updateCalendarView(view));
}

TEST_F(CalendarRepoTest, UpsertUpdatesInPlaceAndClearsTheUnusedColumns) {
    CalendarRepo repo(exec());
    const qint64 viewId = repo.createCalendarView("Rooms");
    CalendarSourceMeta source;
    source.entityKey = "visits";
    source.startField = "starts_at";
    source.titleTemplate = "{{name}}";
    source.endField = "ends_at";
    source.cardJson = R"({"title_fields":["name"]})";
    source.sortOrder = 2;
    const qint64 id = repo.upsertCalendarSource(std::nullopt, viewId, source);
    // Fills columns by hand that the test does not set through the repository, so the next upsert
    // has something to clear.
    exec().rawUpdate("UPDATE calendar_source SET subtitle_template = 'x', color_field = 'c', readonly = 1");

    source.endField.reset();
    source.durationField = "minutes";
    source.filterJson = R"({"field":"done","op":"bool_equals","value":"1"})";
    // With an id given, the upsert changes that row and returns the same id; the count of 1 shows
    // that nothing was inserted beside it.
    EXPECT_EQ(repo.upsertCalendarSource(id, viewId, source), id);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM calendar_source"), SqlValue(1));
    const SqlRow row = exec().rawQuery("SELECT * FROM calendar_source WHERE id = ?", {id}).at(0);
    EXPECT_TRUE(row.value("subtitle_template").isNull());
    EXPECT_TRUE(row.value("color_field").isNull());
    EXPECT_EQ(row.value("readonly"), SqlValue(0));
    EXPECT_TRUE(row.value("end_field").isNull());

    const QList<CalendarSourceMeta> sources = repo.listCalendarSources(viewId);
    ASSERT_EQ(sources.size(), 1);
    // The values are positional and follow the declaration order of CalendarSourceMeta, so
    // reordering its members means reordering this list.
    const CalendarSourceMeta expected{id,           "visits",          "starts_at",     "{{name}}",
                                      std::nullopt, "minutes",         std::nullopt,    std::nullopt,
                                      std::nullopt, source.filterJson, source.cardJson, 2};
    EXPECT_EQ(sources[0], expected);

    // No view has the id 12345. The insert fails on the foreign key, which SQLite checks only on a
    // connection where foreign keys are switched on.
    EXPECT_THROW(repo.upsertCalendarSource(std::nullopt, 12345, source), SqliteException);
}

TEST_F(CalendarRepoTest, SourcesListBySortOrderThenId) {
    CalendarRepo repo(exec());
    const qint64 viewId = repo.createCalendarView("Rooms");
    // The source made first has the highest sort order and must come last. The other two share 1,
    // so the one with the lower id goes first.
    const qint64 late = addSource(repo, viewId, "b", 5);
    const qint64 first = addSource(repo, viewId, "a", 1);
    const qint64 second = addSource(repo, viewId, "c", 1);
    QList<qint64> ids;
    for (const CalendarSourceMeta& source : repo.listCalendarSources(viewId)) ids.append(source.id);
    EXPECT_EQ(ids, QList<qint64>({first, second, late}));
}

TEST_F(CalendarRepoTest, DeleteRemovesOnlyThatViewsRows) {
    CalendarRepo repo(exec());
    const qint64 gone = repo.createCalendarView("Gone");
    const qint64 kept = repo.createCalendarView("Kept");
    // Both views show the same entity, so a delete that matched on entity_key instead of the view
    // would take the kept source too.
    addSource(repo, gone, "visits");
    const qint64 keptSource = addSource(repo, kept, "visits");
    exec().rawInsert(
        "INSERT INTO calendar_resource(calendar_view_id, resource_entity_key, id_field, title_field) "
        "VALUES(?, 'rooms', 'id', 'name'), (?, 'halls', 'id', 'title')",
        {gone, kept});
    repo.deleteCalendarView(gone);
    const QList<CalendarViewMeta> views = repo.listCalendarViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0].id, kept);
    ASSERT_EQ(views[0].sources.size(), 1);
    EXPECT_EQ(views[0].sources[0].id, keptSource);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(views[0].resource, (CalendarResourceMeta{"halls", "id", "title", std::nullopt}));
    // Counted in the table itself, because a resource row left behind by the deleted view would
    // not appear in the listing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM calendar_resource"), SqlValue(1));

    repo.deleteCalendarSource(keptSource);
    EXPECT_TRUE(repo.listCalendarSources(kept).isEmpty());
}

TEST_F(CalendarRepoTest, DeleteThatFailsPartWayKeepsTheViewWithItsSources) {
    CalendarRepo repo(exec());
    const qint64 id = repo.createCalendarView("Rooms");
    addSource(repo, id, "visits");
    exec().rawInsert(
        "INSERT INTO calendar_resource(calendar_view_id, resource_entity_key, id_field, title_field) "
        "VALUES(?, 'rooms', 'id', 'name')",
        {id});
    // Comes before the trigger is made, as the test depends on that trigger firing during the
    // delete.
    letFileTriggersRun(*exec().connection());
    // RAISE(ABORT) undoes the statement that fired the trigger but not earlier ones in the same
    // transaction. Source and resource rows removed before the view would stay gone unless the
    // repository rolled the whole delete back.
    exec().rawUpdate(
        "CREATE TRIGGER keep_views BEFORE DELETE ON calendar_view "
        "BEGIN SELECT RAISE(ABORT, 'views are kept'); END;");
    EXPECT_THROW(repo.deleteCalendarView(id), SqliteException);
    const QList<CalendarViewMeta> views = repo.listCalendarViews();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views[0].sources.size(), 1);
    EXPECT_TRUE(views[0].resource.has_value());
}

TEST_F(CalendarRepoTest, TextInANumericColumnFailsTheListing) {
    CalendarRepo repo(exec());
    repo.createCalendarView("Rooms");
    // SQLite keeps 'many' as text in the INTEGER column because it cannot be converted. A number
    // out of range falls back to 30, but text fails the whole listing and no row is skipped.
    exec().rawUpdate("UPDATE calendar_view SET slot_minutes = 'many'");
    EXPECT_THROW(repo.listCalendarViews(), FormatException);
}

TEST_F(CalendarRepoTest, FailedSchemaStepIsTriedAgainByTheNextOperation) {
    // A source table without sort_order: its index cannot be made.
    exec().rawUpdate("CREATE TABLE calendar_source (id INTEGER PRIMARY KEY, calendar_view_id INTEGER);");
    CalendarRepo repo(exec());
    EXPECT_THROW(repo.listCalendarViews(), SqliteException);
    // The flag stays false after a failure. If it were set before the last step succeeded, the
    // next operation would skip the missing tables and indexes.
    EXPECT_FALSE(repo.schemaEnsured());
    // Removes the cause and keeps the same repository object, so the success below comes from a
    // second attempt and not from a fresh start.
    exec().rawUpdate("DROP TABLE calendar_source;");
    EXPECT_TRUE(repo.listCalendarViews().isEmpty());
    EXPECT_TRUE(repo.schemaEnsured());
}

}  // namespace

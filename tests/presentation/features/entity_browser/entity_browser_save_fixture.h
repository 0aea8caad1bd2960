/*
 * Supplies the database, metadata and helpers for tests that save single fields through the
 * browser's controller. SetUp() extends the basic fixture with more tables and a matching
 * registry; tests add rules and actions as rows, open a record and run saves to their end. Results
 * can then be compared on both sides: stored() reads the database, shownCell() reads a state. The
 * booking check is answered by a fake that the test controls.
 */
#pragma once

#include "application/records/resource_booking_validator.h"
#include "data/repositories/sync_log_store.h"
#include "entity_browser_fixture.h"

#include <functional>

// A booking validator that answers what the test sets and may run a step
// of its own while the save waits for it.
class FakeBookingValidator : public ResourceBookingValidator {
public:
    ResourceBookingValidationResult validateRecordChange(EntityRepo&, const QString&, const SqlRow& values,
                                                         const std::optional<SqlValue>&, const MetaRegistry&) override {
        // Recorded before the step runs, so the step can already see this call. The answer is read
        // after it, so the step may still change the result.
        seen.append(values);
        if (during) during();
        return result;
    }
    ResourceBookingValidationResult result;
    // May stay empty, in which case the check answers at once.
    std::function<void()> during;
    // One entry for each call, in order, so its size tells how often a save asked.
    QList<SqlRow> seen;
};

// The browser's test database made ready for saving field edits: "task"
// (lookups to "city", "region" and "room", a cross filter region/city, an
// auto-fill of "ends" from "starts", a formula) with "region" and "room",
// and the one-to-one pair "a"/"b" whose lookups point at each other; cities
// 1 and 2 lie in region 10, city 3 in region 20. Rules and actions are rows
// of meta_rule and meta_action; the controller opens "task" (or the entity
// given) with a fake booking validator.
class EntityBrowserSaveTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        // Must come first: the statements below alter the city table and the registry that the
        // basic fixture creates.
        EntityBrowserTest::SetUp();
        // The metadata, app_meta and change-log tables, as an opened file
        // has them.
        MetaRepo(exec()).ensureSchema();
        MetaRepo(exec()).ensureAppMeta();
        SyncLogStore(exec()).ensureSchema();
        // The order matters. The city table needs its third column before Kazan is inserted with
        // three values, and the update to region 10 has to run before that insert, or city 3 would
        // lose region 20. Room 2 has a name of blanks only. The audit table has no entity in the
        // registry, so only plain SQL reaches it.
        for (const char* sql : {
                 "ALTER TABLE city ADD COLUMN region_id INTEGER",
                 "UPDATE city SET region_id = 10",
                 "INSERT INTO city VALUES (3, 'Kazan', 20)",
                 "CREATE TABLE region (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE room (id INTEGER PRIMARY KEY, name TEXT)",
                 "CREATE TABLE task (id INTEGER PRIMARY KEY, title TEXT, status TEXT, qty INTEGER, starts TEXT, "
                 "ends TEXT, region_id INTEGER, city_id INTEGER, room_id INTEGER, stamp_tz TEXT, stamp_local TEXT, "
                 "log TEXT)",
                 "CREATE TABLE a (id INTEGER PRIMARY KEY, name TEXT, b_id INTEGER)",
                 "CREATE TABLE b (id INTEGER PRIMARY KEY, name TEXT, a_id INTEGER)",
                 "CREATE TABLE audit (id INTEGER PRIMARY KEY, note TEXT)",
                 "INSERT INTO region VALUES (10, 'North'), (20, 'East')",
                 "INSERT INTO room VALUES (1, 'Blue'), (2, '  ')",
                 "INSERT INTO task (id, title, status, qty, region_id, city_id) VALUES (1, 'First', 'open', 5, 20, 3),"
                 " (2, 'Second', 'open', 7, NULL, NULL), (3, 'Third', 'done', 1, NULL, NULL)",
                 "INSERT INTO a VALUES (1, 'A1', 1), (2, 'A2', 2)",
                 "INSERT INTO b VALUES (1, 'B1', 1), (2, 'B2', 2)",
             })
            exec().rawUpdate(QString::fromUtf8(sql));
        *m_registry = saveRegistry();
        // The assignment above goes through the pointer, so whoever already holds this registry
        // sees the new entities too.
        m_entityRepo->setRegistry(m_registry);
    }

    // Without a label the name serves as label.
    static FieldMeta field(const char* name, FieldType type = FieldType::Text, const char* label = nullptr) {
        FieldMeta f;
        f.name = QLatin1String(name);
        f.label = QLatin1String(label ? label : name);
        f.type = type;
        return f;
    }
    // One key serves as entity key, table name and title, so the table must be called the same.
    // The default sort needs an "id" column.
    static EntityMeta entity(const char* key, const char* keyField, QList<FieldMeta> fields) {
        EntityMeta e;
        e.entityKey = e.tableName = e.title = QLatin1String(key);
        e.keyField = QLatin1String(keyField);
        e.fields = std::move(fields);
        e.defaultSort = SortSpec{QStringLiteral("id"), true};
        return e;
    }
    // The label column is fixed to "name", so the target table must have one.
    static LookupFieldMeta lookup(const char* field, const char* target) {
        return LookupFieldMeta{QLatin1String(field), QLatin1String(target), QStringLiteral("name"), std::nullopt,
                               false};
    }
    static MetaRegistry saveRegistry() {
        EntityMeta task = entity(
            "task", "title",
            {field("id", FieldType::Int), field("title"), field("status"), field("qty", FieldType::Int),
             field("starts", FieldType::Date), field("ends", FieldType::Date), field("region_id", FieldType::Int),
             field("city_id", FieldType::Int), field("room_id", FieldType::Int, "Room"),
             field("stamp_tz", FieldType::DatetimeTz), field("stamp_local", FieldType::Datetime), field("log")});
        task.lookups = {lookup("region_id", "region"), lookup("city_id", "city"), lookup("room_id", "room")};
        // The resolver finds a city's region by looking up its id in the city table: city 3 gives
        // region 20, which agrees with task 1.
        task.crossFilters = {
            CrossFilterGroup{QStringLiteral("region_id"), QStringLiteral("city_id"), FilterGroupOp::And,
                             BToAResolver{QStringLiteral("city"), QStringLiteral("id"), QStringLiteral("region_id")}}};
        AutoFillRule ends;
        ends.targetField = QStringLiteral("ends");
        ends.triggerField = QStringLiteral("starts");
        ends.kind = AutoFillKind::DatePlusYearMinusDay;
        // An end date that is already filled in is replaced too when the start changes.
        ends.onlyIfEmpty = false;
        ends.sourceField = QStringLiteral("starts");
        task.autoFills = {ends};
        // Computed from qty, so 5 gives 10. The field list has no "qty_twice"; a test that filters
        // by it appends the field itself.
        task.formulas.insert(QStringLiteral("qty_twice"), FormulaMeta{QStringLiteral("{t}.\"qty\" * 2"), {}, {}});

        EntityMeta a = entity("a", "name", {field("id", FieldType::Int), field("name"), field("b_id", FieldType::Int)});
        a.lookups = {lookup("b_id", "b")};
        EntityMeta b = entity("b", "name", {field("id", FieldType::Int), field("name"), field("a_id", FieldType::Int)});
        b.lookups = {lookup("a_id", "a")};
        MetaRegistry out;
        for (EntityMeta e :
             {task, a, b,
              entity("city", "name", {field("id", FieldType::Int), field("name"), field("region_id", FieldType::Int)}),
              entity("region", "name", {field("id", FieldType::Int), field("name")}),
              entity("room", "name", {field("id", FieldType::Int), field("name")})})
            out.insert(e.entityKey, e);
        return out;
    }

    // Opens `entity` with record `id` selected; clears the collected states
    // and messages.
    void open(qint64 id, QString entity = QStringLiteral("task")) {
        // The fake is in place before init() and thus before any save can ask for a booking check.
        controller(entity).setBookingValidator(m_booking);
        waitForTask(controller().init());
        waitForTask(controller().selectRow(SqlValue(id)));
        // States still on their way from opening must arrive before the lists are cleared, or they
        // would be counted as results of the test's first save.
        settle();
        m_published.clear();
        m_toasts.clear();
    }
    // Runs one save to its end; the error it raised, if any.
    std::exception_ptr save(const char* name, SqlValue value, std::optional<SqlValue> expected = std::nullopt) {
        const std::exception_ptr error =
            runToEnd(controller().patchDetailField(QLatin1String(name), std::move(value), std::move(expected)));
        settle();
        return error;
    }
    // Lets queued state deliveries and row loads finish.
    void settle() {
        // Processes events for at least 20 ms, and goes on while rows are loading, up to 5
        // seconds. Running out of time is not reported; the caller's own checks then see an
        // unfinished state. The controller may be absent, for instance after a test has reset it.
        QElapsedTimer clock;
        clock.start();
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while ((m_controller && m_controller->state().loadingRows && clock.elapsed() < 5000) || clock.elapsed() < 20);
    }

    // Reads the database itself, so a test can tell what was written from what is shown. Table and
    // column names are pasted into the statement; only the id is bound.
    SqlValue stored(const char* table, qint64 id, const char* column) {
        return scalar(
            QStringLiteral("SELECT \"%1\" FROM \"%2\" WHERE id = ?").arg(QLatin1String(column), QLatin1String(table)),
            {SqlValue(id)});
    }
    qint64 syncLogCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM sync_log")).toInteger().value_or(-1); }
    // Rules always belong to "task". Passing 0 for enabled stores a rule that is switched off.
    void addRule(const char* scope, const std::optional<QString>& fieldName, const std::optional<QString>& excluded,
                 const QString& when, const std::optional<QString>& message, int enabled = 1) {
        exec().rawInsert(QStringLiteral("INSERT INTO meta_rule(entity_key, scope, field_name, excluded_fields, "
                                        "when_expr, message, enabled) VALUES ('task', ?, ?, ?, ?, ?, ?)"),
                         {SqlValue(scope), SqlValue(fieldName), SqlValue(excluded), SqlValue(when), SqlValue(message),
                          SqlValue(enabled)});
    }
    // An action of `event` on `field` of `entity` running one SQL step.
    void addAction(const char* entity, const char* event, const char* fieldName, const QString& sql) {
        // Built as JSON rather than by joining strings, so the quotes around table and column
        // names inside the SQL are escaped properly.
        const QString steps =
            QString::fromStdString(MetaJson::Json::array({{{"type", "sql"}, {"sql", sql.toStdString()}}}).dump());
        exec().rawInsert(QStringLiteral("INSERT INTO meta_action(entity_key, action_id, event, field_name, "
                                        "actions_json) VALUES (?, ?, ?, ?, ?)"),
                         {SqlValue(entity), SqlValue(QStringLiteral("act_%1").arg(++m_actions)), SqlValue(event),
                          SqlValue(fieldName), SqlValue(steps)});
    }
    // The value of `column` in the row of record `id` that the state shows.
    SqlValue shownCell(const EntityBrowserState& state, qint64 id, const char* column) const {
        // A record that is not shown yields an empty value, so a test expecting an empty cell
        // should also check that the row is there.
        const auto row = state.rows.findRow(QStringLiteral("id"), SqlValue(id));
        return row ? state.rows.value(*row, state.rows.columnIndex(QLatin1String(column))) : SqlValue();
    }
    bool anyLoadPublished() const {
        // Looks at every state collected since the list was last cleared. open() clears it but
        // save() does not, so a test with several saves clears it before each one.
        return std::any_of(m_published.cbegin(), m_published.cend(),
                           [](const EntityBrowserState& s) { return s.loadingRows; });
    }

    // Shared with the controller and kept when another one is opened, so the recorded calls add up
    // over the whole test.
    std::shared_ptr<FakeBookingValidator> m_booking = std::make_shared<FakeBookingValidator>();
    // Numbers the actions act_1, act_2 and so on, which keeps their ids distinct within a test.
    int m_actions = 0;
};

/*
 * Stores calendar views, their event sources and their resource rows in three SQLite tables, and
 * looks after the indexes that event reads use on the users' tables. The methods that list,
 * create, change or delete rows call ensureSchema first, which does its work once per object.
 * Listing assembles each view from its own row, its ordered source rows and at most one resource
 * row. The two index methods take views that are already loaded: ensureEventIndexes creates the
 * indexes, while missingEventIndexStatements only reports which are absent, and both get their
 * statements from the same helper.
 */
#include "application/calendar/calendar_repo.h"

#include "application/calendar/calendar_event_repo.h"
#include "application/records/temporal_overlap_window.h"
#include "core/errors/app_exception.h"
#include "core/utils/elided_quote.h"
#include "data/repositories/stored_text_bound.h"
#include "domain/meta/safe_identifier.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_row.h"

#include <QSet>

// IF NOT EXISTS leaves an existing table as it is, so a column added to this text alone does not
// reach an existing database; it also needs a step like the one for card_json in ensureSchema.
const QString CalendarRepo::kCreateViewTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS calendar_view (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  name TEXT NOT NULL,\n"
    "  default_mode TEXT NOT NULL DEFAULT 'week',\n"
    "  timezone TEXT,\n"
    "  range_kind TEXT NOT NULL DEFAULT 'calendar',\n"
    "  range_start_time TEXT,\n"
    "  range_duration_minutes INTEGER,\n"
    "  workday_start_time TEXT,\n"
    "  workday_end_time TEXT,\n"
    "  slot_minutes INTEGER NOT NULL DEFAULT 30,\n"
    "  hidden_weekdays_json TEXT,\n"
    "  settings_json TEXT,\n"
    "  created_at TEXT,\n"
    "  updated_at TEXT\n"
    ");\n");

// SQLite applies ON DELETE CASCADE only on connections with foreign keys switched on, so
// deleteCalendarView removes the source rows itself. readSource does not read subtitle_template
// and color_field.
const QString CalendarRepo::kCreateSourceTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS calendar_source (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  calendar_view_id INTEGER NOT NULL,\n"
    "  entity_key TEXT NOT NULL,\n"
    "  start_field TEXT NOT NULL,\n"
    "  end_field TEXT,\n"
    "  duration_field TEXT,\n"
    "  all_day_field TEXT,\n"
    "  title_template TEXT NOT NULL,\n"
    "  subtitle_template TEXT,\n"
    "  color_field TEXT,\n"
    "  status_field TEXT,\n"
    "  resource_field TEXT,\n"
    "  filter_json TEXT,\n"
    "  sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "  readonly INTEGER NOT NULL DEFAULT 0,\n"
    "  card_json TEXT,\n"
    "  created_at TEXT,\n"
    "  updated_at TEXT,\n"
    "  FOREIGN KEY(calendar_view_id) REFERENCES calendar_view(id) ON DELETE CASCADE\n"
    ");\n");

// UNIQUE on calendar_view_id limits a view to one resource row, which is why listCalendarViews
// reads a single row.
const QString CalendarRepo::kCreateResourceTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS calendar_resource (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  calendar_view_id INTEGER NOT NULL UNIQUE,\n"
    "  resource_entity_key TEXT NOT NULL,\n"
    "  id_field TEXT NOT NULL,\n"
    "  title_field TEXT NOT NULL,\n"
    "  filter_json TEXT,\n"
    "  order_field TEXT,\n"
    "  created_at TEXT,\n"
    "  updated_at TEXT,\n"
    "  FOREIGN KEY(calendar_view_id) REFERENCES calendar_view(id) ON DELETE CASCADE\n"
    ");\n");

namespace {

// The columns follow the filter and the order of listCalendarSources, so SQLite can read a view's
// sources in order without a separate sort.
const QString kCreateViewIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_calendar_source_view\n"
    "ON calendar_source(calendar_view_id, sort_order, id);\n");
const QString kCreateEntityIndex = QStringLiteral(
    "CREATE INDEX IF NOT EXISTS idx_calendar_source_entity\n"
    "ON calendar_source(entity_key);\n");

std::optional<QString> nullableText(const SqlRow& row, const QString& column) {
    return CalendarViewMeta::nullableString(row.value(column).toVariant());
}

// A missing value becomes an empty string here; use nullableText where the two must stay apart.
QString text(const SqlRow& row, const QString& column) { return nullableText(row, column).value_or(QString()); }

// An integer column: none when empty, a real truncated; anything else is a
// stored value of the wrong type and fails the reading.
std::optional<qint64> optionalInteger(const SqlRow& row, const QString& column) {
    const SqlValue& value = row.value(column);
    switch (value.type()) {
    case SqlValue::Type::Null: return std::nullopt;
    case SqlValue::Type::Integer: return *value.asInteger();
    case SqlValue::Type::Real: {
        const double number = *value.asReal();
        // NaN is the one number unequal to itself, so the first test drops it. The bounds lie just
        // inside the range of qint64, because casting a double beyond it is undefined. 3.9 becomes
        // 3 and -3.9 becomes -3; a refused number leaves the switch and reaches the throw.
        if (number == number && number > -9.2e18 && number < 9.2e18) return static_cast<qint64>(number);
        break;
    }
    default: break;
    }
    throw FormatException(QStringLiteral("The column %1 holds a value that is not a number: %2")
                              .arg(column, value.isText() ? ElidedQuote::of(*value.textIf()) : QStringLiteral("(blob)")));
}

// An empty column reads as 0; call optionalInteger where "not set" has its own meaning, as for
// range_duration_minutes.
qint64 integer(const SqlRow& row, const QString& column) { return optionalInteger(row, column).value_or(0); }

CalendarResourceMeta readResource(const SqlRow& row) {
    // The values are matched to the struct's members by position. The first three are all strings,
    // so swapping them would still compile and mix up the fields.
    return {text(row, QStringLiteral("resource_entity_key")), text(row, QStringLiteral("id_field")),
            text(row, QStringLiteral("title_field")), nullableText(row, QStringLiteral("order_field"))};
}

// Fills in what the calendar_view row holds; listCalendarViews adds the sources and the resource.
// A numeric column of the wrong type throws, which ends the whole listing instead of skipping the
// view.
CalendarViewMeta readView(const SqlRow& row) {
    CalendarViewMeta view;
    view.id = integer(row, QStringLiteral("id"));
    view.name = text(row, QStringLiteral("name"));
    view.defaultMode = calendarModeFromStorage(text(row, QStringLiteral("default_mode")));
    view.timezone = nullableText(row, QStringLiteral("timezone"));
    view.rangeKind = calendarRangeKindFromStorage(text(row, QStringLiteral("range_kind")));
    view.rangeStartTime = nullableText(row, QStringLiteral("range_start_time"));
    view.rangeDurationMinutes = optionalInteger(row, QStringLiteral("range_duration_minutes"));
    view.workdayStartTime = nullableText(row, QStringLiteral("workday_start_time"));
    view.workdayEndTime = nullableText(row, QStringLiteral("workday_end_time"));
    // updateCalendarView passes the step through the same normalisation, so reading and writing
    // follow one rule. An empty column arrives here as 0.
    view.slotMinutes = CalendarViewMeta::normalizedSlotMinutes(integer(row, QStringLiteral("slot_minutes")));
    view.hiddenWeekdays = calendarHiddenWeekdaysFromJson(nullableText(row, QStringLiteral("hidden_weekdays_json")));
    view.settingsJson = nullableText(row, QStringLiteral("settings_json"));
    return view;
}

}  // namespace

CalendarRepo::CalendarRepo(DbExecutor& executor) : m_executor(executor) {}

// The steps can be repeated: the statements use IF NOT EXISTS, and the column is added only after
// a look at the table. After a failure part-way, the next call can therefore start again from the
// top.
void CalendarRepo::ensureSchema() {
    if (m_schemaEnsured) return;
    m_executor.rawUpdate(kCreateViewTable);
    m_executor.rawUpdate(kCreateSourceTable);
    bool hasCardJson = false;
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding a column twice is an error, so the
    // table's columns are listed first. A table just created above already has card_json.
    for (const SqlRow& column : m_executor.rawQuery(QStringLiteral("PRAGMA table_info(\"calendar_source\");"))) {
        if (column.value(QStringLiteral("name")).toText() == QLatin1String("card_json")) hasCardJson = true;
    }
    if (!hasCardJson) {
        m_executor.rawUpdate(QStringLiteral("ALTER TABLE \"calendar_source\" ADD COLUMN \"card_json\" TEXT;"));
    }
    m_executor.rawUpdate(kCreateResourceTable);
    m_executor.rawUpdate(kCreateViewIndex);
    m_executor.rawUpdate(kCreateEntityIndex);
    // Set last, so that an exception in an earlier step leaves the flag false and the schema is
    // tried again.
    m_schemaEnsured = true;
}

CalendarSourceMeta CalendarRepo::readSource(const SqlRow& row) const {
    CalendarSourceMeta source;
    source.id = integer(row, QStringLiteral("id"));
    // Checked for its type like the other numeric columns, not carried.
    optionalInteger(row, QStringLiteral("calendar_view_id"));
    optionalInteger(row, QStringLiteral("readonly"));
    source.entityKey = text(row, QStringLiteral("entity_key"));
    source.startField = text(row, QStringLiteral("start_field"));
    source.titleTemplate = text(row, QStringLiteral("title_template"));
    source.endField = nullableText(row, QStringLiteral("end_field"));
    source.durationField = nullableText(row, QStringLiteral("duration_field"));
    source.allDayField = nullableText(row, QStringLiteral("all_day_field"));
    source.statusField = nullableText(row, QStringLiteral("status_field"));
    source.resourceField = nullableText(row, QStringLiteral("resource_field"));
    source.filterJson = nullableText(row, QStringLiteral("filter_json"));
    source.cardJson = nullableText(row, QStringLiteral("card_json"));
    source.sortOrder = integer(row, QStringLiteral("sort_order"));
    return source;
}

// NOCASE sorts "alpha" and "Alpha" together, and the id settles equal names so their order stays
// the same between calls. Besides the first read, each view costs one for its sources and one for
// its resource: ten views make 21 reads.
QList<CalendarViewMeta> CalendarRepo::listCalendarViews() {
    ensureSchema();
    QList<CalendarViewMeta> views;
    for (const SqlRow& row :
         StoredTextBound::read(m_executor, QStringLiteral("calendar_view"),
                               QStringLiteral("SELECT * FROM calendar_view ORDER BY name COLLATE NOCASE, id"))) {
        CalendarViewMeta view = readView(row);
        view.sources = listCalendarSources(view.id);
        const SqlRows resource = StoredTextBound::read(
            m_executor, QStringLiteral("calendar_resource"),
            QStringLiteral("SELECT * FROM calendar_resource WHERE calendar_view_id = ? LIMIT 1"), {view.id});
        // Without a resource row, view.resource keeps its default.
        if (!resource.empty()) view.resource = readResource(resource.front());
        views.append(std::move(view));
    }
    return views;
}

// Sources with the same sort_order come in id order. An unknown view id gives an empty list, not
// an error.
QList<CalendarSourceMeta> CalendarRepo::listCalendarSources(qint64 viewId) {
    ensureSchema();
    QList<CalendarSourceMeta> sources;
    for (const SqlRow& row : StoredTextBound::read(m_executor, QStringLiteral("calendar_source"),
                                                   QStringLiteral("SELECT *\nFROM calendar_source\n"
                                                                  "WHERE calendar_view_id = ?\n"
                                                                  "ORDER BY sort_order, id\n"),
                                                   {viewId})) {
        sources.append(readSource(row));
    }
    return sources;
}

qint64 CalendarRepo::createCalendarView(const QString& name) {
    ensureSchema();
    // One timestamp serves both columns, so a new row has equal created_at and updated_at.
    const QString now = EntityRepo::syncNowUtcIso();
    return StoredTextBound::insert(m_executor,
        QStringLiteral("INSERT INTO calendar_view(name, default_mode, timezone, range_kind, range_start_time, "
                       "range_duration_minutes, workday_start_time, workday_end_time, slot_minutes, "
                       "hidden_weekdays_json, settings_json, created_at, updated_at) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {name, storedName(CalendarMode::Week), SqlValue(), storedName(CalendarRangeKind::Calendar), SqlValue(),
         SqlValue(), SqlValue(), SqlValue(), CalendarViewMeta::kDefaultSlotMinutes, SqlValue(), SqlValue(), now, now});
}

// Writes every column but id and created_at, and an optional without a value clears what was
// stored. Pass a complete view, such as a loaded one with changes applied. Its sources and
// resource are not saved here.
void CalendarRepo::updateCalendarView(const CalendarViewMeta& view) {
    ensureSchema();
    StoredTextBound::update(m_executor,
        QStringLiteral("UPDATE calendar_view SET name = ?, default_mode = ?, timezone = ?, range_kind = ?, "
                       "range_start_time = ?, range_duration_minutes = ?, workday_start_time = ?, "
                       "workday_end_time = ?, slot_minutes = ?, hidden_weekdays_json = ?, settings_json = ?, "
                       "updated_at = ? WHERE id = ?"),
        {view.name, storedName(view.defaultMode), SqlValue(view.timezone), storedName(view.rangeKind),
         SqlValue(view.rangeStartTime), SqlValue(view.rangeDurationMinutes), SqlValue(view.workdayStartTime),
         SqlValue(view.workdayEndTime), CalendarViewMeta::normalizedSlotMinutes(view.slotMinutes),
         SqlValue(calendarHiddenWeekdaysToJson(view.hiddenWeekdays)), SqlValue(view.settingsJson),
         EntityRepo::syncNowUtcIso(), view.id});
}

void CalendarRepo::deleteCalendarView(qint64 viewId) {
    ensureSchema();
    // One unit: a failure part-way must not leave a view without its sources.
    withTransaction(m_executor, [&] {
        // The dependent rows go first and the view last, so no row refers to a deleted view at any
        // step, whether or not foreign keys are enforced.
        m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_source WHERE calendar_view_id = ?"), {viewId});
        m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_resource WHERE calendar_view_id = ?"), {viewId});
        m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_view WHERE id = ?"), {viewId});
    });
}

// Without an id this inserts a row and returns the result of the insert; with one it updates that
// row and returns the same id, without checking that the row exists.
qint64 CalendarRepo::upsertCalendarSource(std::optional<qint64> id, qint64 calendarViewId,
                                          const CalendarSourceMeta& s) {
    ensureSchema();
    const QString now = EntityRepo::syncNowUtcIso();
    // These fifteen values are shared by both statements, so their order must match both column
    // lists. The two empty values stand for subtitle_template and color_field and the 0 for
    // readonly, so an update resets those three columns.
    SqlArgs args{calendarViewId,
                 s.entityKey,
                 s.startField,
                 SqlValue(s.endField),
                 SqlValue(s.durationField),
                 SqlValue(s.allDayField),
                 s.titleTemplate,
                 SqlValue(),
                 SqlValue(),
                 SqlValue(s.statusField),
                 SqlValue(s.resourceField),
                 SqlValue(s.filterJson),
                 s.sortOrder,
                 0,
                 SqlValue(s.cardJson)};
    if (!id) {
        // The insert ends with created_at and updated_at, which makes seventeen values.
        args.push_back(now);
        args.push_back(now);
        return StoredTextBound::insert(m_executor,
            QStringLiteral("INSERT INTO calendar_source(calendar_view_id, entity_key, start_field, end_field, "
                           "duration_field, all_day_field, title_template, subtitle_template, color_field, "
                           "status_field, resource_field, filter_json, sort_order, readonly, card_json, created_at, "
                           "updated_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            args);
    }
    // The update ends with updated_at and then the id for its WHERE clause, also seventeen;
    // created_at is left alone.
    args.push_back(now);
    args.emplace_back(*id);
    StoredTextBound::update(m_executor,
        QStringLiteral("UPDATE calendar_source SET calendar_view_id = ?, entity_key = ?, start_field = ?, "
                       "end_field = ?, duration_field = ?, all_day_field = ?, title_template = ?, "
                       "subtitle_template = ?, color_field = ?, status_field = ?, resource_field = ?, "
                       "filter_json = ?, sort_order = ?, readonly = ?, card_json = ?, updated_at = ? WHERE id = ?"),
        args);
    return *id;
}

void CalendarRepo::deleteCalendarSource(qint64 sourceId) {
    ensureSchema();
    m_executor.rawDelete(QStringLiteral("DELETE FROM calendar_source WHERE id = ?"), {sourceId});
}

namespace {

// The index statements of the source's window; none for a source over an
// entity the registry lacks or with unsafe names.
QStringList calendarRepoIndexStatements(const CalendarSourceMeta& source, const MetaRegistry& registry) {
    const auto entity = registry.constFind(source.entityKey);
    // Table and column names cannot be bound as parameters and become part of the statement text,
    // so they are checked before the window is built. A source that fails is passed over and the
    // others still get their indexes.
    if (entity == registry.cend() || !isSafeIdentifier(source.startField) ||
        !isAcceptableOptionalName(source.endField)) {
        return {};
    }
    // sourceQuery reads through the same window, so a change in windowOf affects the query and its
    // indexes together.
    return CalendarEventRepo::windowOf(*entity, source).ensureIndexStatements();
}

}  // namespace

// Changes the database, so it needs a writable connection. It opens no transaction of its own.
void CalendarRepo::ensureEventIndexes(const CalendarViewMeta& view, const MetaRegistry& registry) {
    for (const CalendarSourceMeta& source : view.sources) {
        for (const QString& statement : calendarRepoIndexStatements(source, registry)) {
            m_executor.rawUpdate(statement);
        }
    }
}

// Runs nothing but a read, so it can check whether there is index work before anything is written.
QStringList CalendarRepo::missingEventIndexStatements(const QList<CalendarViewMeta>& views,
                                                      const MetaRegistry& registry) {
    QSet<QString> present;
    // Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have no SQL text, and the last
    // condition leaves them out.
    for (const SqlRow& row : m_executor.rawQuery(QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"))) {
        present.insert(row.at(0).toText());
    }
    // Each statement names its index right after these words, quoted.
    const QString lead = QStringLiteral("CREATE INDEX IF NOT EXISTS ");
    const auto isPresent = [&](const QString& statement) {
        // A statement of another form cannot be matched to a name, so it counts as missing and is
        // reported, not dropped.
        if (!statement.startsWith(lead)) return false;
        for (const QString& name : present) {
            // Comparing the quoted name with the blank after it matches whole names: an existing
            // idx_a does not hide a missing idx_ab. Only the name is compared, so an index of that
            // name over other columns counts as present.
            if (statement.mid(lead.size()).startsWith(quoteIdentifier(name) + QLatin1Char(' '))) return true;
        }
        return false;
    };
    QStringList missing;
    for (const CalendarViewMeta& view : views) {
        for (const CalendarSourceMeta& source : view.sources) {
            for (const QString& statement : calendarRepoIndexStatements(source, registry)) {
                // Sources over the same entity and columns can ask for the same index; the first
                // test keeps the statement once, at its first place.
                if (!missing.contains(statement) && !isPresent(statement)) missing << statement;
            }
        }
    }
    return missing;
}

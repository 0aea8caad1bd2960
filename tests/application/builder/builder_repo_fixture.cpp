/*
 * Sets up a database for the builder tests and gives them short ways to read it. SetUp opens a
 * file in the temporary folder and puts one executor over it, and the helpers run their SQL
 * through that executor, so none of them can be used before SetUp or after TearDown. The readers
 * build on each other: rows feeds scalar and column, and these feed count, fieldId and
 * tableColumns. FailingExecutor stands apart and can wrap an executor to break an operation at a
 * chosen statement.
 */
#include "builder_repo_fixture.h"

#include "core/errors/app_exception.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/sql_quote.h"

void FailingExecutor::step(const QString& sql) {
    const QString s = sql.trimmed().toUpper();
    // The match is by prefix on the trimmed, upper-cased text, so "begin immediate" and "ROLLBACK
    // TO x" pass uncounted as well.
    for (const char* uncounted : {"SAVEPOINT", "RELEASE", "ROLLBACK", "BEGIN", "COMMIT", "PRAGMA FOREIGN_KEYS"})
        if (s.startsWith(QLatin1String(uncounted))) return;
    // The counter moves on even when the statement fails. With m_failAt 2, two counted statements
    // pass, the third throws, and later ones pass again, so cleanup after the failure still
    // reaches the inner executor.
    if (m_counted++ == m_failAt) {
        m_failedSql = sql;
        throw AppException(QStringLiteral("injected failure"));
    }
}

void BuilderRepoTest::SetUp() {
    TempDirTest::SetUp();
    const QString path = emptyFile(QStringLiteral("builder.db"));
    m_db = m_encrypted ? SqliteDb::openEncrypted(path) : SqliteDb::open(path);
    m_exec = std::make_unique<Sqlite3Executor>(*m_db);
    MetaRepo(*m_exec).ensureSchema();
    run(QStringLiteral(
        "CREATE TABLE view_preset (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT NOT "
        "NULL, preset_uid TEXT, sort_order INTEGER, columns_json TEXT, widths_json TEXT, filters_json TEXT, "
        "group_by_json TEXT, totals_json TEXT, sort_json TEXT, collapsed_json TEXT, is_template INTEGER NOT NULL "
        "DEFAULT 0);"
        "CREATE TABLE view_preset_active (entity_key TEXT PRIMARY KEY, preset_id INTEGER NOT NULL);"
        "CREATE TABLE view_template (id INTEGER PRIMARY KEY AUTOINCREMENT, entity_key TEXT NOT NULL, name TEXT, "
        "columns_json TEXT, widths_json TEXT, filters_json TEXT, group_by_json TEXT, totals_json TEXT, sort_json "
        "TEXT);"));
}

void BuilderRepoTest::TearDown() {
    // The executor was built on *m_db, so it goes before the database is disposed. m_db is still
    // null if SetUp stopped before opening the file.
    m_exec.reset();
    if (m_db) m_db->dispose();
}

SqlValue BuilderRepoTest::scalar(const QString& sql, const SqlArgs& args) {
    const SqlRows r = rows(sql, args);
    return r.empty() || r.front().isEmpty() ? SqlValue() : r.front().at(0);
}

QStringList BuilderRepoTest::column(const QString& sql, const SqlArgs& args) {
    QStringList out;
    for (const SqlRow& row : rows(sql, args)) out << row.at(0).toText();
    return out;
}

qint64 BuilderRepoTest::count(const QString& table, const QString& where, const SqlArgs& args) {
    QString sql = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table);
    if (!where.isEmpty()) sql += QStringLiteral(" WHERE ") + where;
    // A real count is never negative, so -1 marks a result that was not an integer.
    return scalar(sql, args).toInteger().value_or(-1);
}

QStringList BuilderRepoTest::tableColumns(const QString& table) {
    return column(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
}

bool BuilderRepoTest::hasTable(const QString& table) {
    return !rows(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name = ?"), {table}).empty();
}

QStringList BuilderRepoTest::snapshot() {
    QStringList out;
    const SqlRows catalogue =
        rows(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name"));
    // AUTOINCREMENT makes SQLite keep a sqlite_sequence table, which is listed here too, so an
    // insert followed by a delete still changes the snapshot.
    for (const SqlRow& entry : catalogue) {
        out << QStringLiteral("%1 %2 on %3: %4")
                   .arg(entry.at(0).toText(), entry.at(1).toText(), entry.at(2).toText(), entry.at(3).toText());
        if (entry.at(0).toText() != QLatin1String("table")) continue;
        // Ordering by rowid keeps the rows in a fixed order, but fails on a table declared WITHOUT
        // ROWID.
        for (const SqlRow& row :
             rows(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(quoteIdentifier(entry.at(1).toText())))) {
            QStringList cells;
            // The type number in front of each value keeps integer 1 apart from text '1', and a
            // null apart from the text 'NULL'.
            for (int i = 0; i < row.size(); ++i)
                cells << row.keys().at(i) + QLatin1Char('=') +
                             (row.at(i).isNull()
                                  ? QStringLiteral("NULL")
                                  : QString::number(int(row.at(i).type())) + QLatin1Char(':') + row.at(i).toText());
            out << QStringLiteral("  ") + cells.join(QStringLiteral(", "));
        }
    }
    return out;
}

// SetUp does not call this, so a test can also run the builder on a database that lacks these
// tables.
void BuilderRepoTest::createCalendarAndResourceTables() {
    run(QStringLiteral(
        "CREATE TABLE calendar_view (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT);"
        "CREATE TABLE calendar_source (id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_view_id INTEGER, entity_key "
        "TEXT, start_field TEXT, end_field TEXT, duration_field TEXT, all_day_field TEXT, color_field TEXT, "
        "status_field TEXT, filter_json TEXT, card_json TEXT);"
        "CREATE TABLE calendar_resource (id INTEGER PRIMARY KEY AUTOINCREMENT, calendar_view_id INTEGER, "
        "resource_entity_key TEXT);"
        "CREATE TABLE resource_rule (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, entity_key TEXT, start_field "
        "TEXT, end_field TEXT, duration_field TEXT, status_field TEXT, filter_json TEXT, conflict_policy TEXT, "
        "enabled INTEGER DEFAULT 1);"
        "CREATE TABLE resource_rule_item (id INTEGER PRIMARY KEY AUTOINCREMENT, rule_id INTEGER, "
        "resource_entity_key TEXT, resource_field TEXT, usage_quantity_field TEXT, capacity_field TEXT);"));
}

qint64 BuilderRepoTest::fieldId(const QString& entityKey, const QString& name) {
    return scalar(QStringLiteral("SELECT id FROM meta_field WHERE entity_key = ? AND name = ?"), {entityKey, name})
        .toInteger()
        .value_or(-1);
}

/*
 * Rebuilds one SQLite database inside another by replaying the source's own CREATE statements and
 * moving the rows value by value. The constructor reads the format number and the catalogue into
 * four lists and checks that each non-blank text opens with the keywords of its catalogue kind.
 * copyInto() works in one transaction: tables, rows, AUTOINCREMENT counters, then indexes, views
 * and triggers. checkDefinitions() runs the same lists, without rows, in an empty in-memory
 * database. Both go through runDefinition(), which refuses text holding more than one statement.
 * Rows and counters are read from the source during copyInto(), not kept from the constructor.
 */
#include "application/security/db_copier.h"

#include "application/security/db_cipher_messages.h"
#include "core/errors/app_exception.h"
#include "data/db/foreign_keys_off.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

// Each nextWord() call consumes a token, so the word after CREATE is kept and compared with
// several keywords in turn. CREATE TEMP TABLE t(x) gives TEMP there, matches none of them and
// yields nullopt; CREATE VIRTUAL TABLE ends the same way.
std::optional<DbCopier::ObjectKind> DbCopier::createdKind(QStringView sql) {
    SqlTokenizer tokens(sql);
    // The next keyword-like word, or an empty view when something else comes.
    const auto nextWord = [&tokens] {
        const auto token = tokens.nextSignificant();
        return token && token->kind == SqlTokenKind::word ? tokens.text(*token) : QStringView();
    };
    if (!isSqlKeyword(nextWord(), QLatin1StringView("CREATE"))) return std::nullopt;
    const QStringView word = nextWord();
    if (isSqlKeyword(word, QLatin1StringView("UNIQUE"))) {
        return isSqlKeyword(nextWord(), QLatin1StringView("INDEX")) ? std::optional(ObjectKind::index) : std::nullopt;
    }
    if (isSqlKeyword(word, QLatin1StringView("TABLE"))) return ObjectKind::table;
    if (isSqlKeyword(word, QLatin1StringView("INDEX"))) return ObjectKind::index;
    if (isSqlKeyword(word, QLatin1StringView("VIEW"))) return ObjectKind::view;
    if (isSqlKeyword(word, QLatin1StringView("TRIGGER"))) return ObjectKind::trigger;
    return std::nullopt;
}

DbCopier::DbCopier(SqliteConnection& source, const DbCipherMessages& messages)
    : m_source(source), m_messages(messages) {
    const SqlRows version = m_source.query(QStringLiteral("PRAGMA user_version;"));
    m_userVersion = version.empty() ? 0 : version.front().at(0).toInteger().value_or(0);

    m_tables = readDefinitions(QStringLiteral("SELECT name, sql\nFROM sqlite_master\nWHERE type='table' AND name NOT "
                                              "LIKE 'sqlite_%' AND sql IS NOT NULL\nORDER BY rowid\n"),
                               ObjectKind::table);
    m_views = readDefinitions(
        QStringLiteral("SELECT name, sql\nFROM sqlite_master\nWHERE type='view' AND sql IS NOT NULL\nORDER BY rowid\n"),
        ObjectKind::view);
    // The indexes SQLite makes for UNIQUE and PRIMARY KEY constraints have a null sql. They come
    // back with their table, so only explicitly created ones are read.
    m_indexes = readDefinitions(QStringLiteral("SELECT name, tbl_name, sql\nFROM sqlite_master\nWHERE type='index' AND "
                                               "sql IS NOT NULL\nORDER BY rowid\n"),
                                ObjectKind::index);
    m_triggers = readDefinitions(QStringLiteral("SELECT name, tbl_name, sql\nFROM sqlite_master\nWHERE type='trigger' "
                                                "AND sql IS NOT NULL\nORDER BY rowid\n"),
                                 ObjectKind::trigger);
}

std::vector<DbCopier::Definition> DbCopier::readDefinitions(const QString& sql, ObjectKind kind) const {
    std::vector<Definition> definitions;
    for (const SqlRow& row : m_source.query(sql)) {
        Definition definition{row.value(QStringLiteral("name")).toText(), row.value(QStringLiteral("sql")).toText()};
        // For an unknown statement createdKind() returns an empty optional, which equals no kind
        // and is therefore refused too. Blank text passes here and is skipped by runDefinition().
        if (!definition.sql.trimmed().isEmpty() && createdKind(definition.sql) != kind)
            throw StateError(m_messages.unsupportedDefinition(definition.name));
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

void DbCopier::copyInto(SqliteConnection& target) const {
    // Must come before BEGIN: SQLite ignores a change of the foreign_keys setting inside a
    // transaction. Being declared outside the try block, it also outlives the COMMIT or ROLLBACK.
    const ForeignKeysOff foreignKeysOff(target);
    target.execute(QStringLiteral("BEGIN;"));
    try {
        for (const Definition& table : m_tables) runDefinition(target, table);
        for (const Definition& table : m_tables) {
            if (!table.name.isEmpty()) copyRows(target, table.name);
        }
        copySequence(target);
        // Triggers must wait until the rows are in, or the inserts would fire them and change data
        // that is already final. Views come before triggers because an INSTEAD OF trigger needs
        // its view to exist.
        for (const auto* group : {&m_indexes, &m_views, &m_triggers}) {
            for (const Definition& definition : *group) runDefinition(target, definition);
        }
        target.execute(QStringLiteral("PRAGMA user_version = %1;").arg(m_userVersion));
        target.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        // The first failure is the one to report; the clean-up may fail too
        // when the failure already ended the transaction.
        try {
            target.execute(QStringLiteral("ROLLBACK;"));
        } catch (const AppException&) {
        }
        throw;
    }
}

void DbCopier::checkDefinitions() const {
    sqlite3* raw = nullptr;
    const int rc = SqliteConnection::openHandle(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &raw);
    SqliteConnection scratch(raw);
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(raw, rc);
    for (const auto* group : {&m_tables, &m_indexes, &m_views, &m_triggers}) {
        for (const Definition& definition : *group) runDefinition(scratch, definition);
    }
}

void DbCopier::runDefinition(SqliteConnection& target, const Definition& definition) const {
    if (definition.sql.trimmed().isEmpty()) return;
    const QByteArray utf8 = definition.sql.toUtf8();
    QByteArrayView tail;
    // Compiles only the first statement and leaves the rest in tail. For "CREATE TABLE a(x); DROP
    // TABLE b" the rest is " DROP TABLE b", so the definition is refused before run() executes
    // even its first part. The tail refers to the bytes of utf8, which must stay alive until it is
    // checked.
    SqliteStatement statement(target.handle(), utf8, &tail);
    // Exactly one statement: text after it may hold only blanks, comments
    // and semicolons.
    if (statement.isEmpty() || !isBlankSql(tail)) throw StateError(m_messages.unsupportedDefinition(definition.name));
    statement.run();
}

void DbCopier::copyRows(SqliteConnection& target, const QString& table) const {
    const QString quotedTable = quoteIdentifier(table);
    QStringList columns;
    // Generated columns are left out: they take no value on insert.
    for (const QString& name : m_source.schemaOf(table)->ordinaryColumnNames()) {
        if (!name.isEmpty()) columns.append(quoteIdentifier(name));
    }
    if (columns.isEmpty()) return;

    const QString columnList = columns.join(QStringLiteral(", "));
    QStringList placeholders;
    placeholders.fill(QStringLiteral("?"), columns.size());
    // Both statements use the same column list, so result column i always belongs to parameter i +
    // 1. For a table t with columns a and b, quoting aside, they read SELECT a, b FROM t; and
    // INSERT INTO t (a, b) VALUES (?, ?);
    const QByteArray selectSql =
        (QStringLiteral("SELECT ") + columnList + QStringLiteral(" FROM ") + quotedTable + QStringLiteral(";"))
            .toUtf8();
    const QByteArray insertSql =
        (QStringLiteral("INSERT INTO ") + quotedTable + QStringLiteral(" (") + columnList +
         QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", ")) + QStringLiteral(");"))
            .toUtf8();
    SqliteStatement select(m_source.handle(), selectSql);
    SqliteStatement insert(target.handle(), insertSql);

    // Values pass from one statement to the other as SQLite values, so each
    // keeps its storage class and no row is converted on the way.
    sqlite3_stmt* from = select.handle();
    sqlite3_stmt* to = insert.handle();
    const int count = static_cast<int>(columns.size());
    while (select.step()) {
        for (int i = 0; i < count; ++i) {
            // SQLite counts result columns from 0 but parameters from 1. The column value is valid
            // only until the next select.step(), so it is bound and inserted within the same pass.
            const int rc = sqlite3_bind_value(to, i + 1, sqlite3_column_value(from, i));
            if (rc != SQLITE_OK) throw SqliteException::fromConnection(target.handle(), rc);
        }
        insert.run();
        // A statement that has run must be reset before it accepts new bindings; the next row then
        // overwrites every parameter.
        insert.reset();
    }
}

void DbCopier::copySequence(SqliteConnection& target) const {
    const bool hasSequence = !m_source
                                  .query(QStringLiteral("SELECT name\nFROM sqlite_master\nWHERE type='table' AND "
                                                        "name='sqlite_sequence'\nLIMIT 1\n"))
                                  .empty();
    // SQLite creates sqlite_sequence with the first AUTOINCREMENT table, so without one there is
    // no counter to copy and the query below would fail.
    if (!hasSequence) return;
    for (const SqlRow& row : m_source.query(QStringLiteral("SELECT name, seq FROM sqlite_sequence;"))) {
        const SqlValue& name = row.value(QStringLiteral("name"));
        if (name.toText().isEmpty()) continue;
        // Inserting the rows has already set a counter in the target, and the table has no unique
        // key on name, so the old entry must go first. If the source holds ids 1 to 5 but its
        // counter is 9, the inserts leave 5; replacing it with 9 makes the next id 10 and keeps
        // deleted ids from being used again.
        target.execute(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?;"), {name});
        target.execute(QStringLiteral("INSERT INTO sqlite_sequence(name, seq) VALUES(?, ?);"),
                       {name, row.value(QStringLiteral("seq"))});
    }
}

/*
 * Prepares one SQL statement, binds values to it, steps it and turns its result columns into
 * SqlValues. Text is bound without a copy where possible, from buffers the statement keeps between
 * executions; m_stepped and each buffer's bound flag record when SQLite may still be reading them.
 * reset() clears both and must come between two executions for the buffers to be reused. SQL
 * holding only blanks or a comment gives a null statement, which has no parameters or columns and
 * steps straight to its end.
 */
#include "data/sqlite/sqlite_statement.h"

#include "core/errors/app_exception.h"
#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

void SqliteStatement::Finalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

// Only the first statement of `sql` is compiled, and `tail` receives what follows it. For "SELECT
// 1; SELECT 2;" m_sql becomes the 9 bytes "SELECT 1;" and the tail the remaining 10, so a caller
// can walk a script by passing the tail in again.
SqliteStatement::SqliteStatement(sqlite3* db, QByteArrayView sql, QByteArrayView* tail) : m_db(db) {
    sqlite3_stmt* stmt = nullptr;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &rest);
    m_stmt.reset(stmt);
    // Preparing reads the schema, so a storage fault here is a failed read.
    if (rc != SQLITE_OK)
        throw SqliteException::fromConnection(db, rc, QString::fromUtf8(sql), SqliteException::Operation::read);
    if (tail) *tail = rest ? QByteArrayView(rest, sql.data() + sql.size() - rest) : QByteArrayView();
    if (stmt) m_sql = QString::fromUtf8(sql.data(), rest ? rest - sql.data() : sql.size());
}

int SqliteStatement::parameterCount() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt.get()) : 0; }

// The count is checked before anything is bound, since SQLite would silently read a placeholder
// left unbound as NULL. Placeholders count from 1 and arguments from 0.
void SqliteStatement::bindAll(const SqlArgs& args) {
    const int expected = parameterCount();
    if (static_cast<int>(args.size()) != expected) {
        throw ArgumentError(QStringLiteral("Statement has %1 placeholder(s) but %2 argument(s) were given")
                                .arg(expected)
                                .arg(args.size()));
    }
    for (int i = 0; i < expected; ++i) bind(i + 1, args[static_cast<size_t>(i)]);
}

void SqliteStatement::bind(int index, const SqlValue& value) {
    sqlite3_stmt* s = m_stmt.get();
    int rc = SQLITE_OK;
    switch (value.type()) {
    case SqlValue::Type::Null: rc = sqlite3_bind_null(s, index); break;
    case SqlValue::Type::Integer: rc = sqlite3_bind_int64(s, index, *value.asInteger()); break;
    case SqlValue::Type::Real: rc = sqlite3_bind_double(s, index, *value.asReal()); break;
    case SqlValue::Type::Text: rc = bindText(index, *value.asText()); break;
    case SqlValue::Type::Blob: {
        const QByteArray blob = *value.asBlob();
        // A zero-length blob stays a blob, not NULL.
        rc = sqlite3_bind_blob64(s, index, blob.isEmpty() ? "" : blob.constData(),
                                 static_cast<sqlite3_uint64>(blob.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc != SQLITE_OK) throw SqliteException::fromConnection(m_db, rc, m_sql);
}

int SqliteStatement::bindText(int index, const QString& text) {
    sqlite3_stmt* s = m_stmt.get();
    const auto slot = static_cast<size_t>(index - 1);
    const int count = parameterCount();
    // The range test has to come before m_texts[slot]: index 0 would wrap the slot to a huge
    // number. A slot already bound since the last reset() is not rewritten, because SQLite holds a
    // pointer to its bytes.
    const bool reusable = !m_stepped && !sqlite3_stmt_busy(s) && index >= 1 && index <= count &&
                          (m_texts.empty() || !m_texts[slot].bound);
    if (!reusable) {
        // SQLite may still point into the buffer, or refuses the binding
        // anyway: bind a copy and leave the buffer alone.
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(s, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                   SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    // Sized once for every placeholder and never again: SQLite holds
    // pointers into the buffers, short ones of which live inside the vector.
    if (m_texts.empty()) m_texts.resize(static_cast<size_t>(count));
    TextBuffer& buffer = m_texts[slot];
    const qsizetype size = text.size();
    const char16_t* utf16 = QStringView(text).utf16();
    buffer.utf8.resize(static_cast<size_t>(size));
    qsizetype i = 0;
    // ASCII characters are the same single byte in UTF-8, so they are narrowed in place without a
    // temporary. At the first other character the whole text is encoded anew: "abé" stops at i = 2
    // and ends up as 4 bytes.
    for (; i < size && utf16[i] < 0x80; ++i) buffer.utf8[static_cast<size_t>(i)] = static_cast<char>(utf16[i]);
    if (i < size) {
        const QByteArray utf8 = text.toUtf8();
        buffer.utf8.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    }
    buffer.bound = true;
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the buffer must stay
    // unchanged until reset() clears the binding. An empty text still has a non-null pointer and
    // binds as '' rather than NULL.
    return sqlite3_bind_text64(s, index, buffer.utf8.data(), static_cast<sqlite3_uint64>(buffer.utf8.size()),
                               SQLITE_STATIC, SQLITE_UTF8);
}

bool SqliteStatement::step() {
    if (!m_stmt) return false;
    // Stays set after the last row too, so bindText() copies until reset() is called.
    m_stepped = true;
    const int rc = sqlite3_step(m_stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // SQLite counts COMMIT and RELEASE as read-only statements, but a
    // failure there is a failed write.
    const QStringView text = QStringView(m_sql).trimmed();
    const bool ends = text.startsWith(u"COMMIT", Qt::CaseInsensitive) || text.startsWith(u"END", Qt::CaseInsensitive) ||
                      text.startsWith(u"RELEASE", Qt::CaseInsensitive);
    // "commit;" counts as read-only for SQLite, yet `ends` is true for it and its failure is
    // reported as a write.
    const auto operation = sqlite3_stmt_readonly(m_stmt.get()) && !ends ? SqliteException::Operation::read
                                                                        : SqliteException::Operation::write;
    throw SqliteException::fromConnection(m_db, rc, m_sql, operation);
}

void SqliteStatement::run() {
    while (step()) {
    }
}

void SqliteStatement::reset() {
    if (!m_stmt) return;
    sqlite3_reset(m_stmt.get());
    // sqlite3_reset() keeps the bindings, so they are dropped here, before the loop below may free
    // a buffer they point into.
    sqlite3_clear_bindings(m_stmt.get());
    m_stepped = false;
    for (TextBuffer& buffer : m_texts) {
        buffer.bound = false;
        // A rare large text is not kept for the statement's whole life.
        if (buffer.utf8.capacity() > kKeptTextCapacity) std::string().swap(buffer.utf8);
    }
}

int SqliteStatement::columnCount() const { return m_stmt ? sqlite3_column_count(m_stmt.get()) : 0; }

QString SqliteStatement::columnName(int index) const {
    return QString::fromUtf8(sqlite3_column_name(m_stmt.get(), index));
}

SqlValue SqliteStatement::column(int index) const {
    sqlite3_stmt* s = m_stmt.get();
    switch (sqlite3_column_type(s, index)) {
    case SQLITE_INTEGER: return SqlValue(static_cast<qint64>(sqlite3_column_int64(s, index)));
    case SQLITE_FLOAT: return SqlValue(sqlite3_column_double(s, index));
    case SQLITE_TEXT: {
        // The text is fetched before its size, so that sqlite3_column_bytes() counts the UTF-8
        // form; passing the size keeps embedded zero characters.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, index));
        return SqlValue(QString::fromUtf8(text, sqlite3_column_bytes(s, index)));
    }
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(s, index);
        const int size = sqlite3_column_bytes(s, index);
        // SQLite returns a null pointer for an empty blob; QByteArray("") is empty but not null,
        // so the value stays distinct from NULL.
        return SqlValue(size > 0 ? QByteArray(static_cast<const char*>(data), size) : QByteArray(""));
    }
    default: return {};
    }
}

// A repeated column name keeps its first position but takes the value of its last column: id,
// name, id gives the names id, name and the sources 2, 1. The returned span points into
// m_headerSource, so it holds only until the header is rebuilt or the statement goes, while the
// names are shared and may outlive both.
std::pair<std::shared_ptr<const SqlColumns>, std::span<const int>> SqliteStatement::distinctColumns() {
    // Column names change only when SQLite prepares the statement again,
    // which it counts.
    const int prepares = m_stmt ? sqlite3_stmt_status(m_stmt.get(), SQLITE_STMTSTATUS_REPREPARE, 0) : 0;
    const int n = columnCount();
    if (m_header && prepares == m_headerPrepares && n == m_headerWidth) return {m_header, m_headerSource};
    QStringList names;
    std::vector<int> source;
    QHash<QString, int> seen;
    for (int i = 0; i < n; ++i) {
        const QString name = columnName(i);
        auto it = seen.find(name);
        if (it == seen.end()) {
            seen.insert(name, static_cast<int>(names.size()));
            names.append(name);
            source.push_back(i);
        } else {
            source[static_cast<size_t>(it.value())] = i;
        }
    }
    m_header = std::make_shared<const SqlColumns>(std::move(names));
    m_headerSource = std::move(source);
    m_headerWidth = n;
    m_headerPrepares = prepares;
    return {m_header, m_headerSource};
}

/*
 * Feeds the tables of a database into one running hash, in slices that can stop and resume.
 * advance() lists the tables once, then opens a statement for each and reads its rows. m_rows
 * marks the position: null means the next table has yet to be opened, set means one is under way
 * and goes on after m_lastRowid. The hash state lives across slices, so where the slices are cut
 * does not change the result as long as the data stays the same.
 */
#include "data/db/db_content_hasher.h"

#include "core/utils/real_text.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <numeric>

namespace {

void feedInteger(Fnv64& hash, qint64 value) {
    // The longest qint64, -9223372036854775808, takes 20 characters. to_chars writes no
    // terminator, so the length comes from the end pointer.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    hash.addAscii(buffer, static_cast<std::size_t>(end - buffer));
}

void feedLatin1(Fnv64& hash, QLatin1StringView text) {
    hash.addAscii(text.data(), static_cast<std::size_t>(text.size()));
}

void feedColumn(Fnv64& hash, sqlite3_stmt* stmt, int col) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER: feedInteger(hash, sqlite3_column_int64(stmt, col)); break;
    case SQLITE_FLOAT: {
        const QString text = shortestRealText(sqlite3_column_double(stmt, col));
        hash.addString(text);
        break;
    }
    case SQLITE_TEXT: {
        // Fetch the text before its size: the fetch may convert the value to UTF-16, and the size
        // must be that of the converted text. It counts bytes, so 6 bytes are 3 code units.
        const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, col));
        const int bytes = sqlite3_column_bytes16(stmt, col);
        hash.addString(QStringView(text, bytes / 2));
        break;
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, col));
        const int size = sqlite3_column_bytes(stmt, col);
        feedLatin1(hash, QLatin1StringView("["));
        // The bytes 01 FF give "[1, 255]"; an empty blob skips the loop and gives "[]".
        for (int i = 0; i < size; ++i) {
            if (i > 0) feedLatin1(hash, QLatin1StringView(", "));
            feedInteger(hash, data[i]);
        }
        feedLatin1(hash, QLatin1StringView("]"));
        break;
    }
    default: feedLatin1(hash, QLatin1StringView("null")); break;
    }
}

}  // namespace

DbContentHasher::DbContentHasher(std::shared_ptr<SqliteConnection> connection) : m_connection(std::move(connection)) {}

DbContentHasher::~DbContentHasher() = default;

// Drops the statement and leaves no partial hash; with m_done set, later calls to advance() return
// at once.
void DbContentHasher::fail() {
    m_rows.reset();
    m_done = true;
    m_result.reset();
}

void DbContentHasher::start() {
    m_started = true;
    // The list is read once, so a table created between two slices is not hashed.
    const SqlRows rows = m_connection->query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
    for (const SqlRow& row : rows) {
        const SqlValue& name = row.at(0);
        if (name.isNull()) continue;
        const QString text = name.toText();
        if (!text.isEmpty()) m_tables.append(text);
    }
}

bool DbContentHasher::openTable() {
    if (m_tableIndex >= m_tables.size()) return false;
    const QString& table = m_tables.at(m_tableIndex);
    // Fed once per table, before its first slice, so even an empty table changes the hash.
    m_hash.addString(u"table:");
    m_hash.addString(table);
    m_hash.addString(u";");
    // The rowid comes first under a name no column is likely to have; the
    // hashed columns are the table's own, in the order of their names.
    const QByteArray sql = (QStringLiteral("SELECT rowid, * FROM ") + quoteIdentifier(table) +
                            QStringLiteral(" WHERE rowid > ? ORDER BY rowid"))
                               .toUtf8();
    m_rows = std::make_unique<SqliteStatement>(m_connection->handle(), sql);
    const int count = m_rows->columnCount();
    m_names.clear();
    // Result column 0 is the added rowid, so m_names[i] belongs to result column i + 1. For
    // columns b, a the sorted m_order is 1, 0, and feedRows() reads result columns 2 and then 1.
    for (int i = 1; i < count; ++i) m_names.append(m_rows->columnName(i));
    m_order.resize(static_cast<size_t>(count - 1));
    std::iota(m_order.begin(), m_order.end(), 0);
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) { return m_names.at(a) < m_names.at(b); });
    m_afterFirstRow = false;
    m_lastRowid = 0;
    return true;
}

bool DbContentHasher::feedRows(const QDeadlineTimer& deadline) {
    sqlite3_stmt* stmt = m_rows->handle();
    // SQLite refuses new bindings on a statement still being stepped, so the next slice needs it
    // reset.
    const SqliteStatement::ResetGuard reset(*m_rows);
    // The first slice of a table starts below every rowid.
    m_rows->bind(1, m_afterFirstRow ? SqlValue(m_lastRowid) : SqlValue(std::numeric_limits<qint64>::min()));
    int sinceCheck = 0;
    while (m_rows->step()) {
        for (const int col : m_order) {
            m_hash.addString(m_names.at(col));
            m_hash.addString(u"=");
            feedColumn(m_hash, stmt, col + 1);
            m_hash.addString(u";");
        }
        m_hash.addString(u"|");
        // Moved on only once the whole row is fed, so a resumed slice starts with the next row.
        m_lastRowid = sqlite3_column_int64(stmt, 0);
        m_afterFirstRow = true;
        ++m_rowsRead;
        // Even with an expired deadline a call reads 64 rows or reaches the table's end, so each
        // slice makes progress.
        if (++sinceCheck == 64) {
            sinceCheck = 0;
            if (deadline.hasExpired()) return false;
        }
    }
    return true;
}

bool DbContentHasher::advance(const QDeadlineTimer& deadline) {
    if (m_done) return true;
    try {
        if (!m_started) start();
        while (true) {
            if (!m_rows) {
                if (!openTable()) {
                    m_done = true;
                    m_result = m_hash.hex();
                    return true;
                }
            }
            // Stopping here keeps m_rows, so the next call resumes this table without feeding its
            // name again.
            if (!feedRows(deadline)) return false;
            m_rows.reset();
            ++m_tableIndex;
            // Tables under 64 rows never check the deadline in feedRows(). After the last table
            // this may still return false; the next call then sets the result.
            if (deadline.hasExpired()) return false;
        }
    } catch (const std::exception&) {
        fail();
        return true;
    }
}

std::optional<QString> DbContentHasher::compute(std::shared_ptr<SqliteConnection> connection) {
    DbContentHasher hasher(std::move(connection));
    hasher.advance(QDeadlineTimer(QDeadlineTimer::Forever));
    return hasher.result();
}

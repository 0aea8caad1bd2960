#include "data/sqlite/sqlite_integrity_check.h"

#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

#include <optional>

namespace {

// The caller's `proceed` as the connection's interrupt check, the one it
// replaced put back on every path.
class ProgressGuard {
public:
    ProgressGuard(SqliteConnection& connection, const SqliteIntegrityCheck::Proceed& proceed)
        : m_connection(connection), m_proceed(proceed) {
        if (m_proceed) m_before = m_connection.setInterruptCheck([this] { return step(); });
    }
    ~ProgressGuard() {
        if (m_proceed) m_connection.setInterruptCheck(std::move(m_before));
    }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

    bool stopped() const { return m_stopped; }

private:
    bool step() {
        if (!m_stopped && !m_proceed()) m_stopped = true;
        return m_stopped;
    }

    SqliteConnection& m_connection;
    const SqliteIntegrityCheck::Proceed& m_proceed;
    SqliteConnection::InterruptCheck m_before;
    bool m_stopped = false;
};

// The full check looks every row up in every index of its table; with an
// index in another order than its table those lookups wander over the
// whole index, and a page cache of the default size decrypts the same
// pages again and again. The cache is raised for the check (it grows only
// as far as the file needs) and set back after it on every path.
class CheckCache {
public:
    CheckCache(SqliteConnection& connection, const QString& schema) : m_connection(connection), m_schema(schema) {
        try {
            const SqlRows rows = m_connection.query(QStringLiteral("PRAGMA %1.cache_size;").arg(m_schema));
            if (rows.empty() || rows.front().isEmpty()) return;
            m_before = rows.front().at(0).toInteger();
            if (!m_before) return;
            // A positive size counts pages, a negative one KiB.
            const bool largeEnough = *m_before > 0 ? *m_before * 4 >= kCheckCacheKiB : -*m_before >= kCheckCacheKiB;
            if (largeEnough) {
                m_before.reset();
                return;
            }
            m_connection.execute(QStringLiteral("PRAGMA %1.cache_size = -%2;").arg(m_schema).arg(kCheckCacheKiB));
        } catch (const SqliteException&) {
            m_before.reset();  // the check runs with the cache as it is
        }
    }
    ~CheckCache() {
        if (!m_before) return;
        try {
            m_connection.execute(QStringLiteral("PRAGMA %1.cache_size = %2;").arg(m_schema).arg(*m_before));
        } catch (const SqliteException&) {
        }
    }
    CheckCache(const CheckCache&) = delete;
    CheckCache& operator=(const CheckCache&) = delete;

private:
    static constexpr qint64 kCheckCacheKiB = 64 * 1024;
    SqliteConnection& m_connection;
    QString m_schema;
    std::optional<qint64> m_before;
};

}  // namespace

QStringList SqliteIntegrityCheck::problems(SqliteConnection& connection, Depth depth, const QString& schema,
                                           const Proceed& proceed) {
    const QString sql = QStringLiteral("PRAGMA %1.%2(%3);")
                            .arg(quoteIdentifier(schema),
                                 depth == Depth::full ? QStringLiteral("integrity_check") : QStringLiteral("quick_check"))
                            .arg(kListedProblems);
    SqlRows rows;
    {
        std::optional<CheckCache> cache;
        if (depth == Depth::full) cache.emplace(connection, quoteIdentifier(schema));
        ProgressGuard guard(connection, proceed);
        try {
            rows = connection.query(sql);
        } catch (const SqliteException& error) {
            if (guard.stopped()) throw IntegrityCheckCancelled();
            return {error.sqliteMessage()};
        }
        // A stop inside the b-tree walk ends the pragma with a row that says
        // so rather than with an error.
        if (guard.stopped()) throw IntegrityCheckCancelled();
    }
    QStringList found;
    for (const SqlRow& row : rows) {
        if (row.isEmpty()) continue;
        const QString text = row.at(0).toText();
        if (text != QLatin1String("ok")) found.append(text);
    }
    return found.mid(0, kListedProblems);
}

bool IntegrityCheckCancelled::holds(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const IntegrityCheckCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

void SqliteIntegrityCheck::runStoppable(SqliteConnection& connection, const Proceed& proceed,
                                        const std::function<void()>& work) {
    ProgressGuard guard(connection, proceed);
    try {
        work();
    } catch (...) {
        if (guard.stopped()) throw IntegrityCheckCancelled();
        throw;
    }
    if (guard.stopped()) throw IntegrityCheckCancelled();
}

void SqliteIntegrityCheck::require(SqliteConnection& connection, const QString& failurePrefix, Depth depth,
                                   const QString& schema, const Proceed& proceed) {
    const QStringList found = problems(connection, depth, schema, proceed);
    if (!found.isEmpty()) throw StateError(failurePrefix + found.join(QStringLiteral("; ")));
}

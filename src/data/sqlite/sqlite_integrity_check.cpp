#include "data/sqlite/sqlite_integrity_check.h"

#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

namespace {

// The caller's `proceed` as the connection's progress handler, removed again
// on every path.
class ProgressGuard {
public:
    ProgressGuard(sqlite3* handle, const SqliteIntegrityCheck::Proceed& proceed) : m_handle(handle), m_proceed(proceed) {
        if (m_proceed) sqlite3_progress_handler(m_handle, SqliteIntegrityCheck::kStepsPerCall, &ProgressGuard::step, this);
    }
    ~ProgressGuard() {
        if (m_proceed) sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    }
    ProgressGuard(const ProgressGuard&) = delete;
    ProgressGuard& operator=(const ProgressGuard&) = delete;

    bool stopped() const { return m_stopped; }

private:
    static int step(void* self) {
        auto* guard = static_cast<ProgressGuard*>(self);
        if (!guard->m_stopped && !guard->m_proceed()) guard->m_stopped = true;
        return guard->m_stopped ? 1 : 0;
    }

    sqlite3* m_handle;
    const SqliteIntegrityCheck::Proceed& m_proceed;
    bool m_stopped = false;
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
        ProgressGuard guard(connection.handle(), proceed);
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

void SqliteIntegrityCheck::require(SqliteConnection& connection, const QString& failurePrefix, Depth depth,
                                   const QString& schema, const Proceed& proceed) {
    const QStringList found = problems(connection, depth, schema, proceed);
    if (!found.isEmpty()) throw StateError(failurePrefix + found.join(QStringLiteral("; ")));
}

/*
 * Turns the newest rows of sync_log into text for reading. The executor overload does the query
 * and the formatting, and the session overload wraps the session's connection in a temporary
 * executor and calls it.
 */
#include "application/cloud/sync_log_listing.h"

#include "application/db/db_session.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/sqlite_db.h"

#include <QStringList>

QString SyncLogListing::read(DbExecutor& executor) {
    // Sorting by descending id before the limit keeps the newest rows: with 250 rows the oldest 50
    // are left out.
    const SqlRows rows = executor.rawQuery(
        QStringLiteral("SELECT id, table_name, record_id, op, ts, sent\nFROM sync_log\nORDER BY id DESC\nLIMIT ?\n"),
        {SqlValue(qint64(kLimit))});
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (const SqlRow& row : rows) {
        // A row gives, for example, "#12 sent=0 items(5) op=update ts=900".
        lines << QStringLiteral("#") + row.value(QStringLiteral("id")).toText() + QStringLiteral(" sent=") +
                     row.value(QStringLiteral("sent")).toText() + QLatin1Char(' ') +
                     row.value(QStringLiteral("table_name")).toText() + QLatin1Char('(') +
                     row.value(QStringLiteral("record_id")).toText() + QStringLiteral(") op=") +
                     row.value(QStringLiteral("op")).toText() + QStringLiteral(" ts=") +
                     row.value(QStringLiteral("ts")).toText();
    }
    QString text = lines.join(QLatin1Char('\n'));
    while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
    return text;
}

QString SyncLogListing::read(const DbSession& session) {
    // The session must have an open database, as the pointer is dereferenced unchecked.
    Sqlite3Executor executor(*session.db());
    return read(executor);
}

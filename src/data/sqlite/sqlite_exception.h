#pragma once

#include "core/errors/app_exception.h"

struct sqlite3;

// An error reported by SQLite. The message holds SQLite's own message, the
// explanation of the extended result code and " (code N)", for example
// "FOREIGN KEY constraint failed, constraint failed (code 787)", so callers can
// match either piece. The failing SQL is kept apart and never shown.
class SqliteException : public AppException {
public:
    SqliteException(const QString& sqliteMessage, int extendedCode, QString sql = {});

    // The error of the last failed call on a connection.
    static SqliteException fromConnection(sqlite3* db, int resultCode, const QString& sql = {});

    int extendedCode() const { return m_extendedCode; }
    int primaryCode() const { return m_extendedCode & 0xff; }
    const QString& sqliteMessage() const { return m_sqliteMessage; }
    const QString& sql() const { return m_sql; }
    QString toString() const override { return QStringLiteral("SqliteException: ") + message(); }

private:
    QString m_sqliteMessage;
    int m_extendedCode;
    QString m_sql;
};

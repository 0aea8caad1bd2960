#pragma once

#include "core/errors/app_exception.h"

struct sqlite3;

// An error reported by SQLite. The message holds SQLite's own message, the
// explanation of the extended result code and " (code N)", for example
// "FOREIGN KEY constraint failed, constraint failed (code 787)", so callers can
// match either piece. The failing SQL is kept apart and never shown.
//
// Storage failures (disk full, I/O errors, damaged data, busy or read-only
// files, memory) show the user their cause and the operation in the current
// language (userMessage) instead of the library's words.
class SqliteException : public AppException {
public:
    // What the failing call was doing, for the text a user sees.
    enum class Operation { unknown, open, read, write };

    SqliteException(const QString& sqliteMessage, int extendedCode, QString sql = {},
                    Operation operation = Operation::unknown);

    // The error of the last failed call on a connection.
    static SqliteException fromConnection(sqlite3* db, int resultCode, const QString& sql = {},
                                          Operation operation = Operation::unknown);

    int extendedCode() const { return m_extendedCode; }
    int primaryCode() const { return m_extendedCode & 0xff; }
    const QString& sqliteMessage() const { return m_sqliteMessage; }
    const QString& sql() const { return m_sql; }
    Operation operation() const { return m_operation; }
    QString toString() const override { return QStringLiteral("SqliteException: ") + message(); }
    // The text a user sees: for storage failures their cause and the
    // operation in the current language, else the message.
    QString userMessage() const;

    // True for the result codes that come from the file or the page cipher
    // rather than from the SQL: I/O errors, a full disk, damaged data, a file
    // that is not a database, and "out of memory", which the cipher reports
    // when a page it read does not decrypt.
    static bool isStorageFault(int extendedCode);

private:
    QString m_sqliteMessage;
    int m_extendedCode;
    QString m_sql;
    Operation m_operation;
    // Whether memory really ran out when the library said "out of memory":
    // the cipher says the same when a page read from disk does not decrypt.
    bool m_memoryExhausted = false;
};

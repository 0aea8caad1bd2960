#include "data/sqlite/sqlite_exception.h"

#include <sqlite3.h>

namespace {

QString composeMessage(const QString& sqliteMessage, int extendedCode) {
    const QString explanation = QString::fromUtf8(sqlite3_errstr(extendedCode));
    QString text = sqliteMessage;
    if (!explanation.isEmpty() && explanation != sqliteMessage) text += QStringLiteral(", ") + explanation;
    return text + QStringLiteral(" (code %1)").arg(extendedCode);
}

}  // namespace

SqliteException::SqliteException(const QString& sqliteMessage, int extendedCode, QString sql)
    : AppException(composeMessage(sqliteMessage, extendedCode)),
      m_sqliteMessage(sqliteMessage),
      m_extendedCode(extendedCode),
      m_sql(std::move(sql)) {}

SqliteException SqliteException::fromConnection(sqlite3* db, int resultCode, const QString& sql) {
    if (!db) return SqliteException(QString::fromUtf8(sqlite3_errstr(resultCode)), resultCode, sql);
    int code = sqlite3_extended_errcode(db);
    if (code == SQLITE_OK) code = resultCode;
    return SqliteException(QString::fromUtf8(sqlite3_errmsg(db)), code, sql);
}

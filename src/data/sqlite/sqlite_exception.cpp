/*
 * Turns SQLite result codes into exceptions with a technical message and, for storage failures, a
 * text in the user's language. fromConnection takes code and message from the handle, the
 * constructor composes them and probes memory for out-of-memory codes, and userMessage later picks
 * its wording from that stored answer. Classification uses the low byte, so extended codes follow
 * their primary one.
 */
#include "data/sqlite/sqlite_exception.h"

#include "core/errors/storage_error_messages.h"

#include <sqlite3.h>

namespace {

QString composeMessage(const QString& sqliteMessage, int extendedCode) {
    const QString explanation = QString::fromUtf8(sqlite3_errstr(extendedCode));
    QString text = sqliteMessage;
    // An explanation equal to the message is not repeated: code 10 with "disk I/O error" gives
    // "disk I/O error (code 10)".
    if (!explanation.isEmpty() && explanation != sqliteMessage) text += QStringLiteral(", ") + explanation;
    return text + QStringLiteral(" (code %1)").arg(extendedCode);
}

// SQLCipher turns a page that does not decrypt into SQLITE_NOMEM. Memory has
// really run out only when a modest allocation fails now as well.
bool memoryExhausted() {
    void* probe = sqlite3_malloc64(4u << 20);
    if (!probe) return true;
    sqlite3_free(probe);
    return false;
}

}  // namespace

SqliteException::SqliteException(const QString& sqliteMessage, int extendedCode, QString sql, Operation operation)
    : AppException(composeMessage(sqliteMessage, extendedCode)), m_sqliteMessage(sqliteMessage),
      m_extendedCode(extendedCode), m_sql(std::move(sql)), m_operation(operation) {
    // Probed now, while a real shortage may still last; by the time userMessage runs, memory may
    // have been freed.
    if ((extendedCode & 0xff) == SQLITE_NOMEM) m_memoryExhausted = memoryExhausted();
}

SqliteException SqliteException::fromConnection(sqlite3* db, int resultCode, const QString& sql, Operation operation) {
    // sqlite3_open_v2 leaves a null handle when it cannot allocate one, so the text comes from the
    // code alone.
    if (!db) return SqliteException(QString::fromUtf8(sqlite3_errstr(resultCode)), resultCode, sql, operation);
    int code = sqlite3_extended_errcode(db);
    // Falls back to the caller's code when the handle records no error.
    if (code == SQLITE_OK) code = resultCode;
    return SqliteException(QString::fromUtf8(sqlite3_errmsg(db)), code, sql, operation);
}

bool SqliteException::isStorageFault(int extendedCode) {
    // For example 522 (short read) & 0xff is 10, SQLITE_IOERR.
    switch (extendedCode & 0xff) {
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_NOMEM: return true;
    default: return false;
    }
}

QString SqliteException::userMessage() const {
    const StorageErrorMessages& texts = StorageErrorMessages::current();
    QString cause;
    switch (primaryCode()) {
    case SQLITE_FULL: cause = texts.diskFull(); break;
    case SQLITE_IOERR: cause = texts.readWriteFailed(); break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: cause = texts.dataDamaged(); break;
    case SQLITE_NOMEM: cause = m_memoryExhausted ? texts.outOfMemory() : texts.readWriteFailed(); break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: cause = texts.fileBusy(); break;
    case SQLITE_READONLY: cause = texts.fileReadOnly(); break;
    case SQLITE_CANTOPEN: cause = texts.cannotOpenFile(); break;
    // Other errors, such as constraint failures, return here without an operation sentence.
    default: return message();
    }
    switch (m_operation) {
    case Operation::write: return cause + QLatin1Char(' ') + texts.changeNotSaved();
    case Operation::read: return cause + QLatin1Char(' ') + texts.dataNotRead();
    case Operation::open: return cause + QLatin1Char(' ') + texts.databaseNotOpened();
    case Operation::unknown: break;
    }
    return cause;
}

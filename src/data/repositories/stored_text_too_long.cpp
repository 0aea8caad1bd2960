/*
 * Words the refusal of a text from its table, column, row and limit, once when the exception is
 * made and again in userMessage, where m_write picks the wording for storing or for reading.
 */
#include "data/repositories/stored_text_too_long.h"

#include "core/errors/storage_error_messages.h"

StoredTextTooLong::StoredTextTooLong(const QString& message, QString table, QString column, QString row,
                                     qsizetype limit, bool write)
    : FormatException(message),
      m_table(std::move(table)),
      m_column(std::move(column)),
      m_row(std::move(row)),
      m_limit(limit),
      m_write(write) {}

// The strings are passed on as copies: arguments are evaluated in no fixed order, so a move could
// empty one before the message is built.
StoredTextTooLong::StoredTextTooLong(QString table, QString column, QString row, qsizetype limit)
    : StoredTextTooLong(StorageErrorMessages().storedTextTooLong(table, column, row, limit), table, column, row,
                        limit, false) {}

StoredTextTooLong StoredTextTooLong::toStore(QString table, QString column, qsizetype limit) {
    // Built before the moves below empty the names.
    const QString message = StorageErrorMessages().storedTextTooLongToStore(table, column, limit);
    return StoredTextTooLong(message, std::move(table), std::move(column), QString(), limit, true);
}

QString StoredTextTooLong::userMessage() const {
    if (m_write) return StorageErrorMessages::current().storedTextTooLongToStore(m_table, m_column, m_limit);
    return StorageErrorMessages::current().storedTextTooLong(m_table, m_column, m_row, m_limit);
}

#include "data/repositories/stored_text_too_long.h"

#include "core/errors/storage_error_messages.h"

StoredTextTooLong::StoredTextTooLong(QString table, QString column, QString row, qsizetype limit)
    : FormatException(StorageErrorMessages().storedTextTooLong(table, column, row, limit)),
      m_table(std::move(table)),
      m_column(std::move(column)),
      m_row(std::move(row)),
      m_limit(limit) {}

QString StoredTextTooLong::userMessage() const {
    return StorageErrorMessages::current().storedTextTooLong(m_table, m_column, m_row, m_limit);
}

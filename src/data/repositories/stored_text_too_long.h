#pragma once

#include "core/errors/app_exception.h"

// A text of a definition table (metadata, calendars, booking rules) longer
// than its column allows (StoredTextBound). It names the table, the column,
// the row and the limit, never the value; errorText shows it in the current
// language.
class StoredTextTooLong : public FormatException {
public:
    StoredTextTooLong(QString table, QString column, QString row, qsizetype limit);
    // A text refused before it is written (StoredTextBound::checkWrite):
    // no row, and a message that says nothing was saved.
    static StoredTextTooLong toStore(QString table, QString column, qsizetype limit);

    const QString& table() const { return m_table; }
    const QString& column() const { return m_column; }
    // The row's id, or its key where the table has no id, already short.
    const QString& row() const { return m_row; }
    // Whether the text was refused on its way in, not read from the file.
    bool isWrite() const { return m_write; }
    qsizetype limit() const { return m_limit; }
    // The text in the current language (StorageErrorMessages::current).
    QString userMessage() const;

private:
    StoredTextTooLong(const QString& message, QString table, QString column, QString row, qsizetype limit,
                      bool write);

    QString m_table;
    QString m_column;
    QString m_row;
    qsizetype m_limit;
    bool m_write = false;
};

#pragma once

#include "core/errors/app_exception.h"

// A text of a definition table (metadata, calendars, booking rules) longer
// than its column allows (StoredTextBound). It names the table, the column,
// the row and the limit, never the value; errorText shows it in the current
// language.
class StoredTextTooLong : public FormatException {
public:
    StoredTextTooLong(QString table, QString column, QString row, qsizetype limit);

    const QString& table() const { return m_table; }
    const QString& column() const { return m_column; }
    // The row's id, or its key where the table has no id, already short.
    const QString& row() const { return m_row; }
    qsizetype limit() const { return m_limit; }
    // The text in the current language (StorageErrorMessages::current).
    QString userMessage() const;

private:
    QString m_table;
    QString m_column;
    QString m_row;
    qsizetype m_limit;
};

#pragma once

#include "data/sqlite/sqlite_statement.h"

#include <QHash>
#include <QString>

#include <list>
#include <memory>

// The most recently used prepared statements of one connection, by SQL text.
// Repositories send the same few statements again and again (one insert per
// record, one log entry per write); preparing each once saves most of a
// small write's cost. Statements handed out are reset by their user.
class SqliteStatementCache {
public:
    static constexpr int kCapacity = 48;
    // Recent entries first compared by the address of their text.
    static constexpr int kRecentByAddress = 8;

    // The cached statement for `sql`, now the most recent; null when absent.
    // A caller that sends the same QString again (a literal, or a text it
    // keeps) shares the key's data: the recent entries are matched by
    // address before the text is hashed. An entry found by its text takes
    // the caller's string as its key, so a caller that built the text anew
    // (a statement made once per pass) is found by address afterwards.
    SqliteStatement* find(const QString& sql);
    // Adds a statement, dropping the least recently used beyond capacity.
    SqliteStatement& insert(const QString& sql, std::unique_ptr<SqliteStatement> statement);
    void clear();

private:
    using Entry = std::pair<QString, std::unique_ptr<SqliteStatement>>;
    std::list<Entry> m_entries;  // most recent first
    QHash<QString, std::list<Entry>::iterator> m_index;
};

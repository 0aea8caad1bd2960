#pragma once

#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"

#include <QString>

class DbExecutor;

// Where a text read from a definition table of the open file (the metadata
// tables, calendar_view, calendar_source, calendar_resource, resource_rule,
// resource_rule_item) gets its bound. Every reader of those tables, the
// registry, the calendar, booking and builder readers and the stored
// actions and rules, reads through `read`/`readTable`, which refuse a row
// whose text or blob is longer than its column allows with a
// StoredTextTooLong naming the table, the column, the row and the limit. So
// nothing a screen builds from a definition (a title, a label, an SQL text,
// a JSON list) is ever longer than these limits, whatever the file holds.
// tests/layers/check_stored_text_bounds.sh keeps the readers on it.
//
// Limits, in characters (UTF-16 units):
//   names and references (keys, table, column and field names, ids, kinds,
//   events, times as text):                                    2,048
//   labels, titles, messages, templates, formats, defaults:     4,096
//   numbers and flags (a text in such a column):                   64
//   SQL texts (formulas, joins, conditions, default expressions): 65,536
//   JSON texts (lists, filters, presets, steps, settings):   1,048,576
// A column the program does not know gets the JSON limit.
class StoredTextBound {
public:
    enum class Kind { name, label, number, sql, json };

    static constexpr qsizetype kNameChars = 2048;
    static constexpr qsizetype kLabelChars = 4096;
    static constexpr qsizetype kNumberChars = 64;
    static constexpr qsizetype kSqlChars = 64 * 1024;
    static constexpr qsizetype kJsonChars = 1024 * 1024;

    // The kind of a column of the definition tables, by its name (a name
    // means the same in every one of them); json for one it does not know.
    static Kind kindOf(const QString& column);
    // Whether the column is one the program knows.
    static bool knows(const QString& column);
    static qsizetype limitOf(Kind kind);
    static qsizetype limitOf(const QString& column) { return limitOf(kindOf(column)); }

    // Runs the query and checks every value of its rows; `table` is the
    // definition table it reads, named in the error.
    static SqlRows read(DbExecutor& db, const QString& table, const QString& sql, const SqlArgs& args = {});
    static SqlTable readTable(DbExecutor& db, const QString& table, const QString& sql, const SqlArgs& args = {});

    // A write of definition rows, as the builder, the calendar builder and
    // the booking rules page make it: "INSERT INTO table (columns) VALUES
    // (...)" or "UPDATE table SET column = ?, ... WHERE ...". Each text or
    // blob bound to a column is checked against that column's limit before
    // the statement runs, so nothing is stored that a reader would refuse;
    // past it StoredTextTooLong (a write: no row) names the table and the
    // column, and nothing is written. A value the statement does not bind
    // to a column of its own (a condition's) gets the JSON limit. A write
    // of another table passes as it is.
    static qint64 insert(DbExecutor& db, const QString& sql, const SqlArgs& args);
    static qint64 update(DbExecutor& db, const QString& sql, const SqlArgs& args);
    static void checkWrite(const QString& sql, const SqlArgs& args);
    // Whether `table` is one of the definition tables bounded here.
    static bool isDefinitionTable(const QString& table);

    // Throws StoredTextTooLong for the first value longer than its column
    // allows.
    static void check(const QString& table, const SqlRows& rows);
    static void check(const QString& table, const SqlTable& rows);
};

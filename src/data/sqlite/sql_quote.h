#pragma once

#include <QString>

// Quotes an SQL identifier (table, column, index or alias name) the standard
// SQLite way: wrapped in double quotes, every embedded double quote doubled.
// Every table and column name that reaches SQL text goes through here; values
// are always bound, never quoted into SQL.
QString quoteIdentifier(QStringView name);

// "?, ?, ..." with `count` placeholders, for an IN or VALUES list.
QString sqlInPlaceholders(qsizetype count);

#pragma once

#include "data/sqlite/sql_row.h"

#include <QString>
#include <QStringList>

#include <optional>

// The value helpers every builder row record and dialog shares: how a stored
// flag, number or list of names is read from a metadata row, and how a title
// becomes a key.
namespace builder {

// A stored flag, read leniently: none gives the fallback; a number is true
// unless it is 0; a text, trimmed and lower-cased, is true for "true" and
// "1", false for "false" and "0", and the fallback otherwise.
bool asBool(const SqlValue& value, bool fallback);

// A title made a key: lower-cased; every run of characters other than a-z,
// 0-9, Cyrillic а-я and ё made one "_"; one "_" dropped at either end. Empty
// when the text has no letter or digit of those ranges.
QString _safeKey(const QString& text);

// Reading one column of a metadata row. A missing column and NULL count as
// missing.
namespace rowvalue {

// The value's text form (a number's decimal text), or `fallback`.
QString text(const SqlRow& row, const char* column, const QString& fallback = {});
// The value's text form, or none.
std::optional<QString> optionalText(const SqlRow& row, const char* column);
// A number truncated to an integer, or none when missing. A text fails with
// a FormatException naming the column: the row is not what the builder wrote.
std::optional<qint64> optionalInteger(const SqlRow& row, const char* column);
qint64 integer(const SqlRow& row, const char* column);
// A number as a real, or none when missing; a text fails as above.
std::optional<double> optionalReal(const SqlRow& row, const char* column);
// True unless the stored value is the number 0; missing gives true.
bool trueUnlessZero(const SqlRow& row, const char* column);
// The text form of each element of a JSON array text; none when the text is
// not JSON or not an array.
std::optional<QStringList> jsonArray(const SqlValue& value);

}  // namespace rowvalue

}  // namespace builder

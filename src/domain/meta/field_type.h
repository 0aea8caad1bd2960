#pragma once

#include <QString>

// The type of a field. Stored in meta_field.type by its stored name, never by
// number.
enum class FieldType { Int, Real, Text, TextMultiline, Bool, Date, Datetime, DatetimeTz };

// "int", "real", "text", "text_multiline", "bool", "date", "datetime", "datetime_tz".
QString storedName(FieldType type);
// Exact, case-sensitive match of a stored name; any other text (the empty
// text included) is Text.
FieldType fieldTypeFromString(const QString& text);
// "FieldType.textMultiline": for messages and logs, never stored.
QString toString(FieldType type);

#pragma once

#include "data/sqlite/sql_value.h"
#include "domain/meta/field_meta.h"

#include <QString>

#include <optional>

// How the record form reads typed text into stored values. Pure functions.
class FormValueRules {
public:
    // The field's display format with surrounding blanks removed; empty when
    // none is set.
    static QString formatOf(const FieldMeta& field);

    // Typed text as the value to store, or none when the text does not read
    // as the field's type (nothing is saved then; the editor keeps the text).
    // Blank text is null. Int and real text is first read back from the
    // field's display format in the locale it was shown in (`localeTag`).
    // Unformatted real text holding both "," and "." takes the last of them
    // as the decimal point and drops the other; a lone "," is the decimal
    // point. Bool text is "1"/"true" or "0"/"false" (any case), else null.
    // Every other type keeps the text exactly as typed.
    static std::optional<SqlValue> coerce(const FieldMeta& field, const QString& text, const QString& localeTag);

    // A stored value as a switch position: null is off; a number is on unless
    // 0; text is on when it is "1", "true" or "yes" in any case.
    static bool boolFromValue(const SqlValue& value);

    // Trimmed; none when empty; "https://" put in front unless the text
    // begins with "http://" or "https://".
    static std::optional<QString> normalizeLink(const QString& text);
    // Trimmed; none when empty.
    static std::optional<QString> normalizeMail(const QString& text);

    // Unformatted real text in the form QString::toDouble reads.
    static QString realText(const QString& text);
};

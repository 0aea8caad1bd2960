/*
 * Reads form text into values to store, and stored values into switch positions. coerce trims the
 * text, looks up the display format and picks a reader by field type; stripDisplayValue or
 * realText first turns a shown number into one Qt can parse. Two empty answers must be kept apart:
 * nullopt means the text was refused, while an optional holding a default SqlValue means null.
 */
#include "presentation/widgets/record_form/form_value_rules.h"

#include "presentation/utils/display_format.h"

#include <cmath>

QString FormValueRules::formatOf(const FieldMeta& field) {
    return field.displayFormat ? field.displayFormat->trimmed() : QString();
}

QString FormValueRules::realText(const QString& text) {
    const qsizetype lastComma = text.lastIndexOf(QLatin1Char(','));
    const qsizetype lastDot = text.lastIndexOf(QLatin1Char('.'));
    if (lastComma < 0 || lastDot < 0) {
        QString out = text;
        return out.replace(QLatin1Char(','), QLatin1Char('.'));
    }
    // Both marks: the last one is the decimal point, the other groups digits.
    const qsizetype decimal = std::max(lastComma, lastDot);
    // In "1.234,56" the comma at index 5 is the later mark, so the dot is dropped and the result
    // is "1234.56".
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (i == decimal)
            out += QLatin1Char('.');
        else if (c != QLatin1Char(',') && c != QLatin1Char('.'))
            out += c;
    }
    return out;
}

std::optional<SqlValue> FormValueRules::coerce(const FieldMeta& field, const QString& text, const QString& localeTag) {
    const QString trimmed = text.trimmed();
    // in_place builds a value inside the optional; returning an empty optional here would refuse
    // blank text instead of storing null.
    if (trimmed.isEmpty()) return std::optional<SqlValue>(std::in_place);
    const QString format = formatOf(field);
    const bool grouped = format == QLatin1String("money") || format == QLatin1String("int_sep");
    switch (field.type) {
    case FieldType::Int: {
        const QString number = stripDisplayValue(format, trimmed, localeTag).trimmed();
        bool ok = false;
        const qlonglong value = number.toLongLong(&ok);
        // Overflow beyond 64 bits fails here too, as do characters left over after stripping.
        if (!ok) return std::nullopt;
        return std::optional<SqlValue>(std::in_place, static_cast<qint64>(value));
    }
    case FieldType::Real: {
        // Only the two grouped formats are read by locale; any other real text goes by its own
        // marks.
        const QString number = grouped ? stripDisplayValue(format, trimmed, localeTag).trimmed() : realText(trimmed);
        bool ok = false;
        const double value = number.toDouble(&ok);
        if (!ok || !std::isfinite(value)) return std::nullopt;
        return std::optional<SqlValue>(std::in_place, value);
    }
    case FieldType::Bool: {
        const QString lower = trimmed.toLower();
        if (lower == QLatin1String("1") || lower == QLatin1String("true"))
            return std::optional<SqlValue>(std::in_place, 1);
        if (lower == QLatin1String("0") || lower == QLatin1String("false"))
            return std::optional<SqlValue>(std::in_place, 0);
        // Unlike a number, an unknown word is not refused but becomes null.
        return std::optional<SqlValue>(std::in_place);
    }
    // The untrimmed text is passed on, so outer blanks survive.
    default: return std::optional<SqlValue>(std::in_place, text);
    }
}

bool FormValueRules::boolFromValue(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Null: return false;
    case SqlValue::Type::Integer: return *value.asInteger() != 0;
    case SqlValue::Type::Real: return *value.asReal() != 0;
    default: {
        const QString lower = value.toText().toLower();
        return lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes");
    }
    }
}

std::optional<QString> FormValueRules::normalizeLink(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://"))) return trimmed;
    return QStringLiteral("https://") + trimmed;
}

std::optional<QString> FormValueRules::normalizeMail(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

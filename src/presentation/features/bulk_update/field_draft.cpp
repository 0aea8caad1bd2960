/*
 * Turns what the user typed for one field into a typed value, an error text or a change for the
 * repository. Validation and conversion share the same parsing, so a constant that passes
 * validation also converts. Call validate() before toSpec(), because the conversion does not
 * report unreadable text.
 */
#include "presentation/features/bulk_update/field_draft.h"

#include "core/errors/app_exception.h"
#include "presentation/features/bulk_update/bulk_update_texts.h"

#include <algorithm>

namespace {

// Strips one sign, parses the bare digits and applies the sign last, so "-0x1F" gives -31. A
// second sign, as in "+-5", fails the digit check.
std::optional<qint64> parseInteger(const QString& raw) {
    QString text = raw.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('+')) || text.startsWith(QLatin1Char('-'))) {
        negative = text.startsWith(QLatin1Char('-'));
        text.remove(0, 1);
    }
    bool ok = false;
    qint64 value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const QString digits = text.mid(2);
        // toLongLong accepts a sign or blanks of its own; only hex digits count here.
        const auto hex = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c.toLower() >= u'a' && c.toLower() <= u'f');
        };
        if (digits.isEmpty() || !std::all_of(digits.cbegin(), digits.cend(), hex)) return std::nullopt;
        value = digits.toLongLong(&ok, 16);
    } else {
        if (text.isEmpty() || !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            return std::nullopt;
        value = text.toLongLong(&ok, 10);
    }
    // Digits alone do not guarantee a fit: a number too large for 64 bits ends here and gives
    // none.
    if (!ok) return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> parseReal(const QString& raw) {
    const QString text = raw.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

std::optional<SqlValue> FieldDraft::constantValue() const {
    std::optional<SqlValue> out;
    switch (field.type) {
    case FieldType::Int:
        if (const std::optional<qint64> v = parseInteger(constantText)) out.emplace(*v);
        break;
    case FieldType::Real:
        if (const std::optional<double> v = parseReal(constantText)) out.emplace(*v);
        break;
    case FieldType::Bool: out.emplace(constantBool); break;
    // Other types take the text untrimmed, and an empty input still counts as a value.
    default: out.emplace(constantText); break;
    }
    return out;
}

std::optional<QString> FieldDraft::validate() const {
    switch (mode) {
    case BulkFieldMode::Constant:
        if (constantValue()) return std::nullopt;
        // Only integer and real fields can lack a value, so two messages cover every failure.
        return field.type == FieldType::Int ? BulkUpdateTexts::expectedInteger() : BulkUpdateTexts::expectedNumber();
    case BulkFieldMode::Computed:
        if (expression.trimmed().isEmpty()) return BulkUpdateTexts::enterExpression();
        return std::nullopt;
    default: return std::nullopt;
    }
}

BulkUpdateSpec FieldDraft::toSpec() const {
    switch (mode) {
    case BulkFieldMode::Skip: throw StateError(QStringLiteral("skip draft cannot be converted"));
    case BulkFieldMode::Constant: {
        BulkUpdateSpec spec{field.name, BulkUpdateMode::Constant, {}, std::nullopt};
        // Unreadable text would leave the spec's value at its default without an error.
        if (std::optional<SqlValue> value = constantValue()) spec.value = std::move(*value);
        return spec;
    }
    case BulkFieldMode::Computed: return {field.name, BulkUpdateMode::Computed, {}, expression.trimmed()};
    case BulkFieldMode::Clear: break;
    }
    // Clear leaves the switch and ends here, carrying neither value nor expression.
    return {field.name, BulkUpdateMode::Clear, {}, std::nullopt};
}

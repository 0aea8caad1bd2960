/*
 * Translates between the stored filters of a column and the texts a user sees and types.
 * startState turns existing filters into an operator, a range flag and display texts; applyError
 * judges the edited texts, and result turns them back into filters. The two must be called in that
 * order with the same arguments, because result drops a bound it cannot parse instead of reporting
 * it. The functions keep no state: date formats come from the context passed in.
 */
#include "presentation/widgets/presets/column_filter_rules.h"

#include "core/utils/date_helpers.h"
#include "presentation/widgets/presets/preset_texts.h"

#include <QRegularExpression>

namespace {

// Accepts blanks between digits and a decimal comma: "1 234,5" becomes "1234.5" and reads as
// 1234.5. A text with both separators, such as "1.234,5", ends up with two points and gives none.
std::optional<double> readNumber(QString text) {
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) return std::nullopt;
    return value;
}

// 2026-03-24T14:30:00.000: the value's own wall-clock fields, no zone.
QString storageDateTimeWithMillis(const DateTimeValue& value) {
    const DateTimeValue::Fields f = value.fields();
    // Zero padding keeps each part at a fixed width: 5 March 2026, 9:07 gives
    // 2026-03-05T09:07:00.000.
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7")
        .arg(f.year, 4, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'))
        .arg(f.second, 2, 10, QLatin1Char('0'))
        .arg(f.millisecond, 3, 10, QLatin1Char('0'));
}

// Null becomes an empty string here, so callers need only one test for "no value".
QString jsonText(const MetaJson::Json& value) { return value.is_null() ? QString() : MetaJson::textForm(value); }

}  // namespace

// Decides both whether the dialog offers Between and whether startState may choose range mode. The
// two must agree, or a dialog could start in a mode its list lacks.
bool ColumnFilterRules::isRangeCapable(FieldType type) {
    switch (type) {
    case FieldType::Int:
    case FieldType::Real:
    case FieldType::Date:
    case FieldType::Datetime:
    case FieldType::DatetimeTz: return true;
    default: return false;
    }
}

// For these types "contains" takes the text as typed, so a date column can be searched for a
// fragment such as "2026-04" that is no complete date. Other operators need a value that parses.
bool ColumnFilterRules::supportsFreeformFilter(FieldType type, FilterOp op) {
    if (op != FilterOp::Like) return false;
    switch (type) {
    case FieldType::Text:
    case FieldType::TextMultiline:
    case FieldType::Date:
    case FieldType::Datetime:
    case FieldType::DatetimeTz: return true;
    default: return false;
    }
}

// The switch has no default, so a compiler that warns about unhandled enum values points at a
// newly added operator; until it is handled, its label is empty.
QString ColumnFilterRules::opLabel(FilterOp op) {
    switch (op) {
    case FilterOp::Eq: return PresetTexts::opEquals();
    case FilterOp::Ne: return PresetTexts::opNotEqual();
    case FilterOp::Lt: return PresetTexts::opLessThan();
    case FilterOp::Lte: return PresetTexts::opLessOrEqual();
    case FilterOp::Gt: return PresetTexts::opGreaterThan();
    case FilterOp::Gte: return PresetTexts::opGreaterOrEqual();
    case FilterOp::Like: return PresetTexts::opContains();
    case FilterOp::InList: return PresetTexts::opInList();
    case FilterOp::NotInList: return PresetTexts::opNotInList();
    case FilterOp::IsNull: return PresetTexts::opEmpty();
    case FilterOp::IsNotNull: return PresetTexts::opNotEmpty();
    }
    return {};
}

// The date examples pass through the display formatter, so the hint has the format of the given
// context. Fragments for "contains" are fixed texts in year-first order, as they are not parsed as
// dates.
std::optional<QString> ColumnFilterRules::filterHintText(const DisplayDateContext& context, FieldType type,
                                                         FilterOp op) {
    const bool freeform = op == FilterOp::Like;
    switch (type) {
    case FieldType::Date:
        if (freeform) return QStringLiteral("2026-04");
        return formatDateForDisplay(context, *DateTimeValue::local(2026, 3, 24));
    case FieldType::Datetime:
        if (freeform) return QStringLiteral("2026-04 14:30");
        return formatDateTimeForDisplay(context, *DateTimeValue::local(2026, 3, 24, 14, 30));
    case FieldType::DatetimeTz: return QStringLiteral("05.06.2026 10:00 (UTC+2)");
    default: return std::nullopt;
    }
}

// Expects trimmed, non-empty text; applyError deals with blanks before calling. Number types pass
// unchecked here, and in a range it is isValidRange that refuses text that is no number.
std::optional<QString> ColumnFilterRules::validateFilterInput(const DisplayDateContext& context, FieldType type,
                                                              FilterOp op, const QString& text) {
    if (supportsFreeformFilter(type, op)) return std::nullopt;
    switch (type) {
    case FieldType::Date:
        if (!parseDateFromDisplay(context, text)) return PresetTexts::invalidDate();
        return std::nullopt;
    case FieldType::Datetime:
        if (!parseDateTimeFromDisplay(context, text)) return PresetTexts::invalidDateTime();
        return std::nullopt;
    case FieldType::DatetimeTz:
        if (!parseDateTimeTzFromDisplay(context, text)) return PresetTexts::invalidDateTime();
        return std::nullopt;
    default: return std::nullopt;
    }
}

// Both ends belong to the range, so equal bounds are valid. A bound that does not parse makes the
// range invalid.
bool ColumnFilterRules::isValidRange(const DisplayDateContext& context, FieldType type, const QString& from,
                                     const QString& to) {
    switch (type) {
    case FieldType::Int:
    case FieldType::Real: {
        // Compared as numbers, not as text: "2,5" to "10" is valid, although "10" sorts before
        // "2,5" as a string.
        const auto a = readNumber(from);
        const auto b = readNumber(to);
        return a && b && *a <= *b;
    }
    case FieldType::Date: {
        const auto a = parseDateFromDisplay(context, from);
        const auto b = parseDateFromDisplay(context, to);
        return a && b && a->microsecondsSinceEpoch() <= b->microsecondsSinceEpoch();
    }
    case FieldType::Datetime: {
        const auto a = parseDateTimeFromDisplay(context, from);
        const auto b = parseDateTimeFromDisplay(context, to);
        return a && b && a->microsecondsSinceEpoch() <= b->microsecondsSinceEpoch();
    }
    case FieldType::DatetimeTz: {
        // The display parser returns the storage text for this type, not a date value, so a second
        // parse is needed before the two moments can be compared.
        const auto storedA = parseDateTimeTzFromDisplay(context, from);
        const auto storedB = parseDateTimeTzFromDisplay(context, to);
        if (!storedA || !storedB) return false;
        const auto a = parseDateFlexible(*storedA);
        const auto b = parseDateFlexible(*storedB);
        return a && b && a->microsecondsSinceEpoch() <= b->microsecondsSinceEpoch();
    }
    default: return false;
    }
}

// Returns none for empty text or a date that does not parse. Dates are converted from display to
// storage form; other types keep the text, cleaned of its % wrapper for Like.
std::optional<PresetFilter> ColumnFilterRules::presetFilterFromInput(const DisplayDateContext& context,
                                                                     const QString& column, FieldType type, FilterOp op,
                                                                     const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    QString stored;
    const bool dateType = type == FieldType::Date || type == FieldType::Datetime || type == FieldType::DatetimeTz;
    if (dateType) {
        // Tested before the date parsers, which would refuse a fragment like "2026-04".
        if (supportsFreeformFilter(type, op)) {
            stored = normalizeLikeValue(text);
        } else if (type == FieldType::DatetimeTz) {
            const auto value = parseDateTimeTzFromDisplay(context, text);
            if (!value) return std::nullopt;
            stored = *value;
        } else if (type == FieldType::Datetime) {
            const auto value = parseDateTimeFromDisplay(context, text);
            if (!value) return std::nullopt;
            stored = storageDateTimeWithMillis(*value);
        } else {
            const auto value = parseDateFromDisplay(context, text);
            if (!value) return std::nullopt;
            stored = formatStorageDate(*value);
        }
    } else {
        stored = op == FilterOp::Like ? normalizeLikeValue(text) : text;
    }
    return PresetFilter{column, op, MetaJson::toUtf8(stored)};
}

// None means "not a free text filter" and sends shownValue on to its other forms; it is not an
// error.
std::optional<QString> ColumnFilterRules::displayFilterValue(FieldType type, FilterOp op, const MetaJson::Json& value) {
    const QString text = jsonText(value);
    if (text.isEmpty() || !supportsFreeformFilter(type, op)) return std::nullopt;
    return stripLikeWrapper(text);
}

// Removes one pair of enclosing % signs: "%abc%" gives "abc", while "%abc" stays as it is. The
// length test matters for a lone "%", where the same character would count as both start and end.
QString ColumnFilterRules::stripLikeWrapper(const QString& text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('%')) && text.endsWith(QLatin1Char('%')))
        return text.mid(1, text.size() - 2);
    return text;
}

// Trims first, since outer blanks would hide the % signs: " %abc% " gives "abc". Blanks inside the
// wrapper are kept.
QString ColumnFilterRules::normalizeLikeValue(const QString& text) { return stripLikeWrapper(text.trimmed()); }

// Tries free text first, because a Like fragment on a date column must not be reformatted as a
// full date. A date that cannot be read falls through to its stored text, so the user still sees
// what is there.
QString ColumnFilterRules::shownValue(const DisplayDateContext& context, FieldType type,
                                      const std::optional<PresetFilter>& filter) {
    if (!filter) return {};
    if (const auto freeform = displayFilterValue(type, filter->op, filter->value)) return *freeform;
    if (type == FieldType::Date || type == FieldType::Datetime) {
        const QString text = jsonText(filter->value);
        if (const auto date = dateFromValue(text.isEmpty() ? QVariant() : QVariant(text))) {
            return type == FieldType::Date ? formatDateForDisplay(context, *date)
                                           : formatDateTimeForDisplay(context, *date);
        }
    }
    return jsonText(filter->value);
}

// Gte 5 with Lte 10 opens as a range from 5 to 10. Gte 5 alone opens as the single operator Gte
// with the value 5. If an operator occurs twice, the later filter sets the bound.
ColumnFilterRules::StartState ColumnFilterRules::startState(const DisplayDateContext& context, FieldType type,
                                                            const QList<PresetFilter>& existing) {
    std::optional<PresetFilter> lower;
    std::optional<PresetFilter> upper;
    if (isRangeCapable(type)) {
        for (const PresetFilter& f : existing) {
            if (f.op == FilterOp::Gte) lower = f;
            if (f.op == FilterOp::Lte) upper = f;
        }
    }
    StartState state;
    state.rangeMode = lower && upper;
    std::optional<PresetFilter> single;
    if (!state.rangeMode && !existing.isEmpty()) single = existing.first();
    if (single) {
        state.op = single->op;
    } else {
        // With no single filter to show, text columns begin with "contains" and the others with
        // "equals".
        state.op = type == FieldType::Text || type == FieldType::TextMultiline ? FilterOp::Like : FilterOp::Eq;
    }
    state.value = shownValue(context, type, single);
    // Filled even outside range mode, so with only Gte 5 stored, switching to Between finds 5
    // already in From.
    state.from = shownValue(context, type, lower);
    state.to = shownValue(context, type, upper);
    return state;
}

// Checks a range in steps, so the message names the first problem: a missing bound, then an
// unreadable one, From before To, and last the order of the two.
std::optional<QString> ColumnFilterRules::applyError(const DisplayDateContext& context, FieldType type, bool rangeMode,
                                                     FilterOp op, const QString& value, const QString& from,
                                                     const QString& to) {
    if (rangeMode) {
        const QString a = from.trimmed();
        const QString b = to.trimmed();
        if (a.isEmpty() || b.isEmpty()) return PresetTexts::enterBothBoundaries();
        if (auto error = validateFilterInput(context, type, FilterOp::Gte, a)) return error;
        if (auto error = validateFilterInput(context, type, FilterOp::Lte, b)) return error;
        if (isValidRange(context, type, a, b)) return std::nullopt;
        return PresetTexts::lowerExceedsUpper();
    }
    const QString v = value.trimmed();
    // A blank value is no error; result answers it with none, which leaves the column's filters
    // alone.
    if (isNullOp(op) || v.isEmpty()) return std::nullopt;
    return validateFilterInput(context, type, op, v);
}

// An empty optional means "change nothing", whereas a list replaces what the column had. A range
// from " 5 " to "10" gives two filters, Gte "5" and Lte "10".
std::optional<QList<PresetFilter>> ColumnFilterRules::result(const DisplayDateContext& context, const QString& column,
                                                             FieldType type, bool rangeMode, FilterOp op,
                                                             const QString& value, const QString& from,
                                                             const QString& to) {
    if (rangeMode) {
        QList<PresetFilter> out;
        if (auto f = presetFilterFromInput(context, column, type, FilterOp::Gte, from.trimmed())) out << *f;
        if (auto f = presetFilterFromInput(context, column, type, FilterOp::Lte, to.trimmed())) out << *f;
        return out;
    }
    // The null operators carry a JSON null and ignore any text passed along, so they are handled
    // before the blank test that would otherwise return none.
    if (isNullOp(op)) return QList<PresetFilter>{PresetFilter{column, op, nullptr}};
    const QString v = value.trimmed();
    if (v.isEmpty()) return std::nullopt;
    if (auto f = presetFilterFromInput(context, column, type, op, v)) return QList<PresetFilter>{*f};
    return std::nullopt;
}

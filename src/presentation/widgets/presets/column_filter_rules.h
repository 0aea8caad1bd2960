#pragma once

#include "data/repositories/preset_filter.h"
#include "domain/meta/field_type.h"
#include "presentation/utils/display_date.h"

#include <QList>
#include <QString>

#include <optional>

// How the column filter dialog reads what the user types and shows what a
// preset stores: operator labels and hints, the checks of Apply, and the
// stored text forms of filter values (dates as 2026-03-24, date-times as
// 2026-03-24T14:30:00.000, zoned values in their storage form, "Contains"
// without its surrounding "%").
class ColumnFilterRules {
public:
    // The dialog's inputs when it opens on a column's stored filters.
    struct StartState {
        bool rangeMode = false;
        FilterOp op = FilterOp::Eq;
        QString value;
        QString from;
        QString to;
        bool operator==(const StartState&) const = default;
    };

    // int, real, date, datetime and datetimeTz offer "Between (inclusive)".
    static bool isRangeCapable(FieldType type);
    // "Contains" on a text or date column: the value is kept as typed.
    static bool supportsFreeformFilter(FieldType type, FilterOp op);

    static QString opLabel(FilterOp op);
    static std::optional<QString> filterHintText(const DisplayDateContext& context, FieldType type, FilterOp op);

    // The message of unreadable input, or none.
    static std::optional<QString> validateFilterInput(const DisplayDateContext& context, FieldType type, FilterOp op,
                                                      const QString& text);
    // Both bounds readable and the lower not above the upper.
    static bool isValidRange(const DisplayDateContext& context, FieldType type, const QString& from, const QString& to);

    // The filter in its stored form, or none (empty or unreadable text).
    static std::optional<PresetFilter> presetFilterFromInput(const DisplayDateContext& context, const QString& column,
                                                             FieldType type, FilterOp op, const QString& text);

    // The input text of a stored free-form value (without one "%" pair), or
    // none when the value is empty or the filter is not free-form.
    static std::optional<QString> displayFilterValue(FieldType type, FilterOp op, const MetaJson::Json& value);
    static QString stripLikeWrapper(const QString& text);
    static QString normalizeLikeValue(const QString& text);

    // The dialog's start from the column's filters (in preset order).
    static StartState startState(const DisplayDateContext& context, FieldType type,
                                 const QList<PresetFilter>& existing);

    // What Apply gives on valid input (texts trimmed here): none leaves the
    // column's filters as they were.
    static std::optional<QList<PresetFilter>> result(const DisplayDateContext& context, const QString& column,
                                                     FieldType type, bool rangeMode, FilterOp op, const QString& value,
                                                     const QString& from, const QString& to);
    // The error Apply shows, or none when the dialog may close.
    static std::optional<QString> applyError(const DisplayDateContext& context, FieldType type, bool rangeMode,
                                             FilterOp op, const QString& value, const QString& from, const QString& to);

private:
    static QString shownValue(const DisplayDateContext& context, FieldType type, const std::optional<PresetFilter>& f);
};

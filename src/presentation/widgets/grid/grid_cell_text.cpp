/*
 * Turns stored values into the strings shown in cells, group lines and totals. A field's display
 * format takes precedence; without one, the field type picks the boolean, date or plain-text path
 * for cells. formatGroupValue builds on formatCell and substitutes a word for missing values and
 * unreadable dates. The translated words are fetched at construction, so a change of language
 * needs a new object.
 */
#include "presentation/widgets/grid/grid_cell_text.h"

#include "presentation/utils/display_format.h"

GridCellText::GridCellText() : GridCellText(DisplayDateContext::current(), QLocale().bcp47Name()) {}

GridCellText::GridCellText(DisplayDateContext dates, QString localeTag)
    : m_dates(std::move(dates)), m_localeTag(std::move(localeTag)), m_yes(tr("Yes")), m_no(tr("No")),
      m_empty(tr("Empty")) {}

QString GridCellText::displayFormat(const FieldMeta* field) {
    // A format made of blanks trims to an empty string and so counts as no format.
    if (!field || !field->displayFormat) return {};
    return field->displayFormat->trimmed();
}

QString GridCellText::formatBool(const SqlValue& value) const {
    switch (value.type()) {
    case SqlValue::Type::Null: return {};
    // Any number other than zero reads as yes, so 2 and -1 do too.
    case SqlValue::Type::Integer: return *value.asInteger() == 0 ? m_no : m_yes;
    case SqlValue::Type::Real: return *value.asReal() == 0.0 ? m_no : m_yes;
    default: {
        const QString text = value.toText();
        const QString lower = text.toLower();
        if (lower == QLatin1String("1") || lower == QLatin1String("true") || lower == QLatin1String("yes"))
            return m_yes;
        if (lower == QLatin1String("0") || lower == QLatin1String("false") || lower == QLatin1String("no")) return m_no;
        // Unrecognised text keeps its original case; the lower-cased copy serves only the
        // comparisons.
        return text;
    }
    }
}

QString GridCellText::dateText(FieldType type, const SqlValue& value) const {
    if (type == FieldType::DatetimeTz) return formatDateTimeTzForDisplay(m_dates, value.toVariant());
    const std::optional<DateTimeValue> date = dateFromValue(value.toVariant());
    // formatGroupValue relies on this empty result to label a group whose date cannot be read.
    if (!date) return {};
    return type == FieldType::Date ? formatDateForDisplay(m_dates, *date) : formatDateTimeForDisplay(m_dates, *date);
}

QString GridCellText::formatCell(const FieldMeta* field, const SqlValue& value) const {
    if (!field) return value.toText();
    const QString format = displayFormat(field);
    if (!format.isEmpty()) return formatDisplayValue(format, value.toVariant(), m_localeTag);
    switch (field->type) {
    case FieldType::Bool: return formatBool(value);
    case FieldType::Date:
    case FieldType::Datetime:
    case FieldType::DatetimeTz: return dateText(field->type, value);
    default: return value.toText();
    }
}

QString GridCellText::formatGroupValue(const FieldMeta* field, const SqlValue& value) const {
    // Tested before formatting, because formatBool would turn a null into an empty string.
    if (value.isNull()) return m_empty;
    const QString text = formatCell(field, value);
    // A date that gives no text reads as an empty group.
    const bool dated =
        field && displayFormat(field).isEmpty() &&
        (field->type == FieldType::Date || field->type == FieldType::Datetime || field->type == FieldType::DatetimeTz);
    return dated && text.isEmpty() ? m_empty : text;
}

QString GridCellText::formatTotal(const FieldMeta* field, const GridTotal& total) const {
    // A null field is allowed: displayFormat returns an empty string for it and the total's own
    // text is used.
    const QString format = displayFormat(field);
    if (!format.isEmpty()) return formatDisplayValue(format, total.toVariant(), m_localeTag);
    return total.text();
}

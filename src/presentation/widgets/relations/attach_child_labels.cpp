/*
 * Composes the text under which a child row is listed and judges whether a search text could match
 * only that composed text. The constructor sorts the display columns into lookups, formatted
 * fields and plain ones, and collects the characters that formatted fields can show.
 * labelMayHoldMore answers from that set alone, without a row, while labelOf and labelsFromColumns
 * build the real labels from rows through formatByField. Nothing changes after construction, and
 * the methods are const.
 */
#include "presentation/widgets/relations/attach_child_labels.h"

#include "application/records/lookup_reads.h"
#include "presentation/utils/display_format.h"

AttachChildLabels::AttachChildLabels(EntityMeta child, QStringList displayColumns, DisplayDateContext dates,
                                     QString localeTag)
    : m_child(std::move(child)), m_columns(std::move(displayColumns)), m_dates(std::move(dates)),
      m_localeTag(std::move(localeTag)) {
    for (const auto& [column, labelPath] : lookupColumns(m_child, m_columns)) m_lookupColumns.insert(column);
    // Sample values that show every digit, every month and day of the week,
    // both halves of the day, both signs of an offset and of a number, and
    // a zone-less time, in the language's own forms. A value that does not
    // read as a date or a number shows its stored text, which the stored
    // values' tests see.
    static const QList<SqlValue> dateSamples = [] {
        QList<SqlValue> out;
        const QStringList offsets{QStringLiteral("+02:00"), QStringLiteral("-05:30"), QString()};
        // Month 1 gives 1984-01-03T01:07:00-05:30 and month 12 gives 2028-12-25T23:51:00+02:00.
        // Days run over the odd numbers 3 to 25 and hours over 1 to 23, so both one-digit and
        // two-digit forms and both day halves occur; month % 3 picks the offset.
        for (int month = 1; month <= 12; ++month) {
            out.append(SqlValue(QStringLiteral("%1-%2-%3T%4:%5:00%6")
                                    .arg(1980 + month * 4)
                                    .arg(month, 2, 10, QLatin1Char('0'))
                                    .arg(1 + month * 2, 2, 10, QLatin1Char('0'))
                                    .arg(month * 2 - 1, 2, 10, QLatin1Char('0'))
                                    .arg(month * 4 + 3, 2, 10, QLatin1Char('0'))
                                    .arg(offsets.at(month % 3))));
        }
        return out;
    }();
    static const QList<SqlValue> numberSamples{SqlValue(qint64(-1234567890)), SqlValue(-9876543210.125), SqlValue(0.5)};
    for (const QString& column : m_columns) {
        // Lookup labels are searched by the database as they are, and plain columns show their
        // stored text, so neither adds characters. One column that passes this test is enough to
        // set m_formatted.
        if (m_lookupColumns.contains(column) || !m_child.hasField(column) || !formatted(m_child.field(column)))
            continue;
        m_formatted = true;
        const FieldType type = m_child.field(column).type;
        const bool dated = type == FieldType::Date || type == FieldType::Datetime || type == FieldType::DatetimeTz;
        for (const SqlValue& sample : dated ? dateSamples : numberSamples)
            for (const QChar c : formatByField(column, sample).toLower()) m_shownChars.insert(c);
    }
    if (!m_formatted) return;
    // Digits and the minus sign count as showable whatever the samples gave, once a formatted
    // column exists. Without one the set stays empty and is not consulted.
    for (const QChar c : QStringLiteral("0123456789-")) m_shownChars.insert(c);
}

// A date field counts as formatted whatever its display format says; other types count only with
// one of the formats in shownFormat.
bool AttachChildLabels::formatted(const FieldMeta& field) {
    switch (field.type) {
    case FieldType::Date:
    case FieldType::Datetime:
    case FieldType::DatetimeTz: return true;
    default: break;
    }
    return !shownFormat(field).isEmpty();
}

// The format is compared after trimming, so " money " counts as "money", while "link" or "mail"
// gives an empty string and the value shows as stored.
QString AttachChildLabels::shownFormat(const FieldMeta& field) {
    const QString format = field.displayFormat ? field.displayFormat->trimmed() : QString();
    if (format == QLatin1String("pass") || format == QLatin1String("money") || format == QLatin1String("int_sep"))
        return format;
    return {};
}

// A true answer means only "perhaps": the characters are checked one by one, not their order, so
// "9999" passes as soon as a formatted column exists. That costs an extra row test, whereas a
// wrong false would let the database drop rows whose label matches.
bool AttachChildLabels::labelMayHoldMore(const QString& text, bool numericLike) const {
    const QString t = text.trimmed();
    // Tested before m_formatted, because the separator between two texts appears in labels of
    // plain columns too.
    if (t.contains(QChar(0x2022))) return true;
    if (!m_formatted || t.isEmpty()) return false;
    if (numericLike) return true;
    for (const QChar c : t.toLower())
        if (!m_shownChars.contains(c)) return false;
    return true;
}

// The result follows the order of `columns`. Where several lookups share a field name the first
// one wins, and a column without a lookup is left out.
QList<QPair<QString, QString>> AttachChildLabels::lookupColumns(const EntityMeta& child, const QStringList& columns) {
    QList<QPair<QString, QString>> out;
    for (const QString& column : columns) {
        for (const LookupFieldMeta& lookup : child.lookups) {
            if (lookup.fieldName != column) continue;
            out.append({column, lookup.labelField});
            break;
        }
    }
    return out;
}

QString AttachChildLabels::formatByField(const QString& column, const SqlValue& value) const {
    if (value.isNull()) return {};
    if (!m_child.hasField(column)) return value.toText();
    const FieldMeta& field = m_child.field(column);
    switch (field.type) {
    case FieldType::Date:
    case FieldType::Datetime:
        if (const std::optional<DateTimeValue> date = dateFromValue(value.toVariant())) {
            return field.type == FieldType::Date ? formatDateForDisplay(m_dates, *date)
                                                 : formatDateTimeForDisplay(m_dates, *date);
        }
        // A stored date that does not parse falls through to the display format and then to the
        // stored text, so that it still shows something.
        break;
    case FieldType::DatetimeTz: return formatDateTimeTzForDisplay(m_dates, value.toVariant());
    default: break;
    }
    const QString format = shownFormat(field);
    if (!format.isEmpty()) return formatDisplayValue(format, value.toVariant(), m_localeTag);
    return value.toText();
}

// Empty texts are skipped, so "Ann", "" and "Paris" give "Ann • Paris" without a doubled
// separator. A row with no text at all gives "", which the page read replaces with the key alone.
QString AttachChildLabels::labelOf(const SqlRow& row) const {
    QStringList texts;
    for (const QString& column : m_columns) {
        const QString text = (m_lookupColumns.contains(column) ? row.value(LookupReads::labelColumn(column)).toText()
                                                               : formatByField(column, row.value(column)))
                                 .trimmed();
        if (!text.isEmpty()) texts.append(text);
    }
    return texts.join(QStringLiteral(" • "));
}

RelationSearch::Labels AttachChildLabels::labelsFromColumns(const QList<SqlRow>& rows) const {
    RelationSearch::Labels labels;
    for (const SqlRow& row : rows) {
        const SqlValue& key = row.value(m_child.primaryKey);
        if (!key.isNull()) labels.insert(key.toText(), labelOf(row));
    }
    return labels;
}

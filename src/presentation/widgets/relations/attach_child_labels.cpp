#include "presentation/widgets/relations/attach_child_labels.h"

#include "data/repositories/entity_repo_lookup_query.h"
#include "presentation/utils/display_format.h"

AttachChildLabels::AttachChildLabels(EntityMeta child, QStringList displayColumns, DisplayDateContext dates,
                                     QString localeTag)
    : m_child(std::move(child)),
      m_columns(std::move(displayColumns)),
      m_dates(std::move(dates)),
      m_localeTag(std::move(localeTag)) {
    for (const auto& [column, labelPath] : lookupColumns(m_child, m_columns)) m_lookupColumns.insert(column);
}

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
        break;
    case FieldType::DatetimeTz:
        return formatDateTimeTzForDisplay(m_dates, value.toVariant());
    default:
        break;
    }
    const QString format = field.displayFormat ? field.displayFormat->trimmed() : QString();
    if (format == QLatin1String("pass") || format == QLatin1String("money") || format == QLatin1String("int_sep"))
        return formatDisplayValue(format, value.toVariant(), m_localeTag);
    return value.toText();
}

RelationSearch::Labels AttachChildLabels::labelsFromColumns(const QList<SqlRow>& rows) const {
    RelationSearch::Labels labels;
    for (const SqlRow& row : rows) {
        const SqlValue& key = row.value(m_child.primaryKey);
        if (key.isNull()) continue;
        QStringList texts;
        for (const QString& column : m_columns) {
            const QString text =
                (m_lookupColumns.contains(column)
                     ? row.value(EntityRepoLookupQuery::labelColumn(column)).toText()
                     : formatByField(column, row.value(column)))
                    .trimmed();
            if (!text.isEmpty()) texts.append(text);
        }
        labels.insert(key.toText(), texts.join(QStringLiteral(" • ")));
    }
    return labels;
}

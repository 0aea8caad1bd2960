/*
 * Turns the stored JSON filter of a calendar source into an SQL condition. The field name becomes
 * part of the SQL text, while the value travels apart as an argument for the ? marker. Input that
 * fails a check yields none and no error, so the caller cannot tell a missing filter from a
 * rejected one.
 */
#include "application/calendar/calendar_source_filter.h"

#include "application/calendar/calendar_value_reading.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/meta_json.h"
#include "domain/meta/safe_identifier.h"

namespace {

// A decoded JSON value as the value bound for it: booleans as 1 and 0,
// objects and arrays as their JSON text.
SqlValue boundValue(const MetaJson::Json& value) {
    if (value.is_null()) return {};
    if (value.is_boolean()) return SqlValue(value.get<bool>());
    // Must stay ahead of is_number, which is true for integers as well: 5 would otherwise be bound
    // as the double 5.0.
    if (value.is_number_integer()) return SqlValue(value.get<qint64>());
    if (value.is_number()) return SqlValue(value.get<double>());
    if (value.is_string()) return SqlValue(MetaJson::fromUtf8(value.get<std::string>()));
    return SqlValue(MetaJson::encode(value));
}

QString memberText(const MetaJson::Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() || it->is_null() ? QString() : MetaJson::textForm(*it).trimmed();
}

}  // namespace

std::optional<CalendarSourceFilterSql> CalendarSourceFilterSql::fromJson(const EntityMeta& entity,
                                                                         const std::optional<QString>& filterJson) {
    if (!filterJson || !filterJson->trimmed().startsWith(QLatin1Char('{'))) return std::nullopt;
    const std::optional<MetaJson::Json> json = MetaJson::parse(*filterJson);
    if (!json || !json->is_object()) return std::nullopt;
    const QString field = memberText(*json, "field");
    const QString op = memberText(*json, "op");
    // A column name cannot be bound as an argument, so it has to be a safe identifier and a field
    // of this entity before it is quoted into the SQL.
    if (field.isEmpty() || op.isEmpty() || !isSafeIdentifier(field) || !entity.hasField(field)) return std::nullopt;
    const QString column = QStringLiteral("t.") + quoteIdentifier(field);
    const auto valueIt = json->find("value");
    const SqlValue value = valueIt == json->end() ? SqlValue() : boundValue(*valueIt);
    if (op == QLatin1String("is_not_empty")) {
        return CalendarSourceFilterSql{QStringLiteral("(%1 IS NOT NULL AND TRIM(CAST(%1 AS TEXT)) <> '')").arg(column),
                                       {}};
    }
    if (op == QLatin1String("bool_equals")) {
        // The text "yes" binds 1 and "0" binds 0; a value that reads as neither drops the whole
        // condition.
        const std::optional<bool> flag = CalendarValueReading::boolFromValue(value);
        if (!flag) return std::nullopt;
        return CalendarSourceFilterSql{column + QStringLiteral(" = ?"), {SqlValue(*flag ? 1 : 0)}};
    }
    if (op == QLatin1String("equals")) return CalendarSourceFilterSql{column + QStringLiteral(" = ?"), {value}};
    return std::nullopt;
}

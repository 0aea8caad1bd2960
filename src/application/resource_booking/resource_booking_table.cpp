/*
 * Answers the questions an overlap check asks about one entity's booking table: which columns
 * exist, what interval a row occupies under a rule, and how a query can narrow the rows to
 * compare. Field values come from the entity's formulas first and from the stored row otherwise,
 * then pass through a date cache before they become an interval. The column set and the parsed
 * dates are kept in the object and reused, so columns added after the first lookup are not noticed
 * by these methods.
 */
#include "application/resource_booking/resource_booking_table.h"

#include "application/resource_booking/resource_booking_expression.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

ResourceBookingTable::ResourceBookingTable(DbExecutor& db, const EntityMeta& entity) : m_db(db), m_entity(entity) {}

const QSet<QString>& ResourceBookingTable::tableColumns() {
    if (!m_columns) {
        QSet<QString> names;
        for (const SqlRow& row : m_db.rawQuery(QStringLiteral("PRAGMA table_info(") +
                                               quoteIdentifier(m_entity.tableName) + QStringLiteral(");")))
            names.insert(row.value(QStringLiteral("name")).toText());
        m_columns = std::move(names);
    }
    return *m_columns;
}

bool ResourceBookingTable::hasKeyAnd(const QString& field) {
    // The names are tested first, so an unacceptable one is refused before the table is queried.
    if (!ResourceRuleRepo::isSafeIdent(m_entity.tableName) || !ResourceRuleRepo::isSafeIdent(m_entity.primaryKey))
        return false;
    const QSet<QString>& columns = tableColumns();
    return columns.contains(m_entity.primaryKey) && columns.contains(field);
}

// A formula takes precedence over a stored column of the same name. Only an exception falls back
// to the stored value; a formula that evaluates to null gives null.
SqlValue ResourceBookingTable::fieldValue(const QString& name, const SqlRow& values) const {
    const auto formula = m_entity.formulas.constFind(name);
    if (formula != m_entity.formulas.constEnd()) {
        try {
            return ResourceBookingExpression::evalExpr(m_db, formula->selectExpr, actionContextOf(values));
        } catch (const std::exception&) {
            // A formula that cannot run leaves the stored value in charge.
        }
    }
    return values.value(name);
}

std::optional<ResourceBookingTable::Moment> ResourceBookingTable::momentOf(const SqlValue& value) const {
    const auto read = [](const SqlValue& v) -> std::optional<Moment> {
        const std::optional<DateTimeValue> date = ResourceBookingValues::dateFromValue(v);
        if (!date) return std::nullopt;
        return Moment{*date, date->microsecondsSinceEpoch()};
    };
    // Only texts are cached, and unreadable ones are cached as none too, so a repeated bad text is
    // not parsed again.
    const QString* text = value.textIf();
    if (!text) return read(value);
    const auto known = m_moments.constFind(*text);
    if (known != m_moments.constEnd()) return *known;
    const std::optional<Moment> moment = read(value);
    m_moments.insert(*text, moment);
    return moment;
}

std::optional<ResourceBookingValues::Interval> ResourceBookingTable::intervalForRule(const ResourceRuleMeta& rule,
                                                                                     const SqlRow& values) const {
    const std::optional<Moment> start = momentOf(fieldValue(rule.startField, values));
    if (!start) return std::nullopt;
    // The end takes precedence; the duration counts only when the end is unreadable or forms no
    // interval with the start. With a start of 10:00, no usable end and a duration of 90, the
    // interval is built from 90 minutes; a duration of 0 gives none.
    if (rule.endField) {
        if (const std::optional<Moment> end = momentOf(fieldValue(*rule.endField, values))) {
            if (auto interval = ResourceBookingValues::intervalFrom(start->value, start->at, end->value, end->at))
                return interval;
        }
    }
    const std::optional<qint64> minutes =
        rule.durationField ? ResourceBookingValues::durationFromValue(fieldValue(*rule.durationField, values))
                           : std::nullopt;
    if (!minutes || *minutes < 1) return std::nullopt;
    return ResourceBookingValues::intervalFor(start->value, start->at, *minutes);
}

// The key, start and resource columns must exist. End, duration and quantity names need only be
// well formed, since a rule can work without them.
bool ResourceBookingTable::canFindOverlaps(const ResourceRuleMeta& rule, const ResourceRuleItemMeta& item) {
    if (!ResourceRuleRepo::isSafeIdent(rule.startField) || !ResourceRuleRepo::isOptionalSafeIdent(rule.endField) ||
        !ResourceRuleRepo::isOptionalSafeIdent(rule.durationField) ||
        !ResourceRuleRepo::isOptionalSafeIdent(item.usageQuantityField) ||
        !ResourceRuleRepo::isSafeIdent(item.resourceField))
        return false;
    return hasKeyAnd(rule.startField) && tableColumns().contains(item.resourceField);
}

bool ResourceBookingTable::isPlainColumn(const std::optional<QString>& name) {
    return name && !name->isEmpty() && !isFormula(*name) && tableColumns().contains(*name);
}

std::optional<ResourceBookingTable::Window> ResourceBookingTable::overlapWindow(const ResourceRuleMeta& rule,
                                                                                const ResourceRuleItemMeta& item) {
    // Checks read a formula's result in place of the stored column, so a window over the stored
    // start or resource could miss bookings.
    if (!canFindOverlaps(rule, item) || isFormula(rule.startField) || isFormula(item.resourceField))
        return std::nullopt;
    const bool endFormula = rule.endField && isFormula(*rule.endField);
    const bool durationFormula = rule.durationField && isFormula(*rule.durationField);
    TemporalOverlapWindow::Columns columns{m_entity.tableName, rule.startField, std::nullopt, item.resourceField};
    if (isPlainColumn(rule.endField)) {
        columns.end = rule.endField;
        columns.spanIndexes = true;
    }
    if (isPlainColumn(rule.durationField)) columns.duration = rule.durationField;
    // The flag is false as soon as the end or duration is a formula, because the window's columns
    // then don't hold the values the checks use.
    return Window{TemporalOverlapWindow(std::move(columns)), !endFormula && !durationFormula};
}

double ResourceBookingTable::largestDuration(const QString& durationColumn, const QString& resourceField,
                                             const SqlValue& resourceValue) {
    // SQLite reads a text as a number from its longest numeric prefix after
    // ASCII blanks; the checks (durationFromValue) trim every Unicode space
    // and read hexadecimal. A text of only ASCII digits, signs, points,
    // exponents and ASCII blanks reads at most as large in SQL as in the
    // checks (the checks read it whole or not at all); any other text, and
    // a blob, counts as unbounded, so that no booking the checks can place
    // is left out of the window.
    const QString d = quoteIdentifier(durationColumn);
    // Durations 30, '90' and null give 90, as MAX ignores nulls; adding '90 min' gives 1e300. The
    // hyphen stands last in the GLOB set so that it is literal and not a range.
    const SqlRows rows = m_db.rawQuery(
        QStringLiteral("SELECT MAX(CASE WHEN typeof(%1) IN ('integer', 'real') THEN %1 "
                       "WHEN typeof(%1) = 'text' AND %1 NOT GLOB "
                       "('*[^0-9.eE+' || char(9, 10, 11, 12, 13, 32) || '-]*') THEN CAST(%1 AS REAL) "
                       "WHEN typeof(%1) = 'null' THEN NULL ELSE 1e300 END) AS largest FROM %2 WHERE %3 = ?")
            .arg(d, quoteIdentifier(m_entity.tableName), quoteIdentifier(resourceField)),
        {resourceValue});
    if (rows.empty()) return 0;
    // MAX is null when no booking matches or every duration is null, and the result is then 0.
    return rows.front().value(QStringLiteral("largest")).toReal().value_or(0);
}

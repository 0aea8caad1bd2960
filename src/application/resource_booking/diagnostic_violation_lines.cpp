/*
 * Formats booking violations as one-line texts and finds readable names for the rows they mention.
 * One display resolver is made per batch and handed down to each line. Records and resources are
 * loaded by id, named by their key and primary-key fields, and shown as the raw id or value when a
 * row or a name is missing.
 */
#include "application/resource_booking/diagnostic_violation_lines.h"

#include "application/calendar/record_display_resolver.h"
#include "application/resource_booking/resource_booking_values.h"
#include "application/resource_booking/resource_rule_fields.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "data/db/db_executor.h"
#include "data/sqlite/sql_quote.h"

#include <QStringList>

// The rules are held by reference like the database and the registry, so a temporary list passed
// here would be left dangling.
DiagnosticViolationLines::DiagnosticViolationLines(DbExecutor& db, const MetaRegistry& registry,
                                                   const QList<ResourceRuleMeta>& rules, QString languageCode)
    : m_db(db), m_registry(registry), m_rules(rules), m_languageCode(std::move(languageCode)) {}

QList<DiagnosticViolationLine> DiagnosticViolationLines::violationLines(
    const QList<ResourceBookingViolation>& violations) {
    RecordDisplayResolver resolver(m_db, m_registry, m_languageCode);
    QList<DiagnosticViolationLine> lines;
    // A shorter list comes back whole from mid(), so no size check is needed; violations past the
    // limit get no line.
    for (const ResourceBookingViolation& violation : violations.mid(0, kMaxLines))
        lines.append({violation, violationLine(resolver, violation)});
    return lines;
}

QString DiagnosticViolationLines::violationLine(RecordDisplayResolver& resolver,
                                                const ResourceBookingViolation& violation) {
    const auto entity = m_registry.constFind(violation.entityKey);
    const EntityMeta* meta = entity == m_registry.constEnd() ? nullptr : &*entity;
    QString field = violation.resourceField;
    // The field's label replaces its name when the entity knows the field; otherwise the stored
    // name is shown.
    if (meta && meta->hasField(field)) field = meta->field(field).label;
    // The record is read before the resource.
    const QString record = recordText(resolver, meta, violation.recordId);
    const QString resource = resourceText(resolver, violation);
    QString interval = QStringLiteral("-");
    // Both ends are needed: a violation with only one of them shows "-".
    if (!violation.start.isNull() && !violation.end.isNull())
        interval = momentText(violation.start) + QStringLiteral(" - ") + momentText(violation.end);
    QStringList conflicts;
    // Conflicts are listed by raw id, so a long list costs no further reads.
    for (const SqlValue& id : violation.conflictingRecordIds) conflicts << id.toText();

    const QString severity = violation.blocking ? tr("blocking") : tr("warning");
    return QStringList{
        severity + QStringLiteral(": ") + violation.ruleName,
        tr("table") + QLatin1Char('=') + ResourceRuleFields::tableTitle(m_registry, violation.entityKey),
        tr("record") + QLatin1Char('=') + record,
        tr("field") + QLatin1Char('=') + field,
        tr("resource") + QLatin1Char('=') + resource,
        tr("interval") + QLatin1Char('=') + interval,
        tr("conflicts") + QLatin1Char('=') +
            (conflicts.isEmpty() ? QStringLiteral("-") : conflicts.join(QStringLiteral(", "))),
    }
        .join(QStringLiteral(" | "));
}

QString DiagnosticViolationLines::recordText(RecordDisplayResolver& resolver, const EntityMeta* entity,
                                             const SqlValue& recordId) {
    if (recordId.isNull()) return QStringLiteral("-");
    // Without the entity there is no table to query, so the id stands alone.
    if (!entity) return recordId.toText();
    const std::optional<SqlRow> row = rowById(*entity, recordId);
    if (!row) return recordId.toText();
    const QString naming = namingText(resolver, *entity, *row);
    if (naming.trimmed().isEmpty()) return recordId.toText();
    // The id follows the name, so records with equal names can still be told apart: key text "A",
    // primary text "12" and id 12 give "A / 12 (12)".
    return naming + QStringLiteral(" (") + recordId.toText() + QLatin1Char(')');
}

QString DiagnosticViolationLines::resourceText(RecordDisplayResolver& resolver,
                                               const ResourceBookingViolation& violation) {
    if (violation.resourceValue.isNull()) return QStringLiteral("-");
    const QString value = violation.resourceValue.toText();
    const auto booking = m_registry.constFind(violation.entityKey);
    // The booking row is tried first, because a lookup field there already resolves to the label
    // the user sees.
    if (booking != m_registry.constEnd() && !violation.recordId.isNull()) {
        if (const std::optional<SqlRow> row = rowById(*booking, violation.recordId)) {
            const QString shown = resolver.resolveFields({violation.resourceField}, *booking, *row)
                                      .value(violation.resourceField)
                                      .trimmed();
            // A text equal to the value adds nothing, so the search goes on to the resource's own
            // row. Value 7 shown as "7" falls through, while "Room A" gives "Room A (7)".
            if (!shown.isEmpty() && shown != value) return shown + QStringLiteral(" (") + value + QLatin1Char(')');
        }
    }
    // This step is also reached when the violation has no record id or the booking row is gone,
    // since it needs only the rule and the resource value.
    if (const ResourceRuleItemMeta* item = ruleItemFor(violation)) {
        const auto resource = m_registry.constFind(item->resourceEntityKey);
        if (resource != m_registry.constEnd()) {
            if (const std::optional<SqlRow> row = rowById(*resource, violation.resourceValue)) {
                const QString naming = namingText(resolver, *resource, *row);
                if (!naming.trimmed().isEmpty()) return naming + QStringLiteral(" (") + value + QLatin1Char(')');
            }
        }
    }
    return value;
}

// The result points into the borrowed rule list and holds only while that list is unchanged.
const ResourceRuleItemMeta* DiagnosticViolationLines::ruleItemFor(const ResourceBookingViolation& violation) const {
    for (const ResourceRuleMeta& rule : m_rules) {
        if (rule.id != violation.ruleId) continue;
        for (const ResourceRuleItemMeta& item : rule.items) {
            if (item.resourceField == violation.resourceField) return &item;
        }
        // The first rule with the id settles the search, even when none of its items uses the
        // field.
        return nullptr;
    }
    return nullptr;
}

std::optional<SqlRow> DiagnosticViolationLines::rowById(const EntityMeta& entity, const SqlValue& id) {
    // Table and column names cannot be bound as parameters, so they are checked here and quoted
    // below; the id itself is bound to the placeholder.
    if (!ResourceRuleRepo::isSafeIdent(entity.tableName) || !ResourceRuleRepo::isSafeIdent(entity.primaryKey))
        return std::nullopt;
    const SqlRows rows =
        m_db.rawQuery(QStringLiteral("SELECT * FROM ") + quoteIdentifier(entity.tableName) + QStringLiteral(" WHERE ") +
                          quoteIdentifier(entity.primaryKey) + QStringLiteral(" = ? LIMIT 1"),
                      {id});
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

QString DiagnosticViolationLines::namingText(RecordDisplayResolver& resolver, const EntityMeta& entity,
                                             const SqlRow& row) {
    QStringList paths;
    // Only names the entity declares as fields are passed to the resolver, and the same test
    // guards each read of the result below.
    if (entity.hasField(entity.keyField)) paths << entity.keyField;
    if (entity.hasField(entity.primaryKey)) paths << entity.primaryKey;
    const RecordDisplayTexts texts = resolver.resolveFields(paths, entity, row);
    QStringList parts;
    const QString key = entity.hasField(entity.keyField) ? texts.value(entity.keyField) : QString();
    if (!key.trimmed().isEmpty()) parts << key;
    const QString primary = entity.hasField(entity.primaryKey) ? texts.value(entity.primaryKey) : QString();
    // The primary key is skipped when its text repeats the key's, as it does when both are the
    // same field, so the name reads "12" and not "12 / 12".
    if (!primary.trimmed().isEmpty() && primary != key) parts << primary;
    return parts.join(QStringLiteral(" / "));
}

QString DiagnosticViolationLines::fmtDateTime(const DateTimeValue& value) {
    // Only UTC values are converted; the others are taken as local already.
    const DateTimeValue local = value.isUtc() ? value.toLocal() : value;
    const DateTimeValue::Fields f = local.fields();
    // Day, month, hour and minute are padded with zeros to two digits, so 5 becomes "05"; the year
    // is written without padding.
    return QStringLiteral("%1.%2.%3 %4:%5")
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.year)
        .arg(f.hour, 2, 10, QLatin1Char('0'))
        .arg(f.minute, 2, 10, QLatin1Char('0'));
}

QString DiagnosticViolationLines::momentText(const SqlValue& value) {
    const std::optional<DateTimeValue> moment = ResourceBookingValues::dateFromValue(value);
    // A value that does not read as a date is shown as stored, so the line still tells what the
    // record holds.
    return moment ? fmtDateTime(*moment) : value.toText();
}

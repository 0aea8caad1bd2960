#include "application/records/record_rule_guard.h"

#include "data/db/db_executor.h"
#include "data/repositories/entity_repo_edit_rules.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/stored_sql_stopped.h"
#include "domain/meta/entity_meta.h"

namespace {

const QString kScopeField = QStringLiteral("field");
const QString kScopeRecord = QStringLiteral("record");

// The columns a candidate record is tested as: primary key, then every
// field of the entity, each name once.
QStringList candidateColumns(const EntityMeta& entity) {
    QStringList names{entity.primaryKey};
    for (const FieldMeta& field : entity.fields) {
        if (!names.contains(field.name)) names.append(field.name);
    }
    return names;
}

bool ruleHits(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId, const QString& condition,
              const std::optional<SqlRow>& recordOverride) {
    // On the stored row a condition that fails or is stopped holds: a lock
    // never unlocks by error.
    if (!recordOverride) return !EntityRepoEditRules::lockedAmong(db, entity, condition, {recordId}).keys.isEmpty();
    QStringList items;
    SqlArgs args;
    for (const QString& name : candidateColumns(entity)) {
        items.append(QStringLiteral("? AS ") + quoteIdentifier(name));
        args.push_back(recordOverride->value(name));
    }
    return !db.storedQuery(
                  UserSqlForms::ruleHitOver(
                      QStringLiteral("(SELECT ") + items.join(QStringLiteral(", ")) + QLatin1Char(')'), condition),
                  args)
                .empty();
}

}  // namespace

std::optional<QString> RecordRuleGuard::check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                              const Request& request) {
    try {
        const SqlRows rules = StoredTextBound::read(
            db, QStringLiteral("meta_rule"),
            QStringLiteral("SELECT id, scope, field_name, excluded_fields, when_expr, message FROM meta_rule WHERE "
                           "entity_key = ? AND scope = ? AND enabled = 1 ORDER BY sort_order, id"),
            {entity.entityKey, request.scope});
        for (const SqlRow& rule : rules) {
            const SqlValue& fieldValue = rule.value(QStringLiteral("field_name"));
            const std::optional<QString> ruleField =
                fieldValue.isNull() ? std::nullopt : std::optional<QString>(fieldValue.toText());
            const QStringList excluded =
                EntityRepoEditRules::decodeExcludedFields(rule.value(QStringLiteral("excluded_fields")))
                    .value_or(QStringList());
            if (request.fieldName) {
                if (request.scope == kScopeField && ruleField != request.fieldName) continue;
                if (request.scope == kScopeRecord &&
                    (ruleField == request.fieldName || excluded.contains(*request.fieldName)))
                    continue;
            }
            const SqlValue& when = rule.value(QStringLiteral("when_expr"));
            if (when.isNull() || when.toText().trimmed().isEmpty()) continue;
            const QString condition = EntityRepoEditRules::normalizeGuardExpr(when.toText());
            bool hits = true;
            try {
                hits = ruleHits(db, entity, recordId, condition, request.recordOverride);
            } catch (const StoredSqlStopped&) {
                // A condition stopped for running too long blocks.
            } catch (const std::exception&) {
                // Given values lack formula columns, so a condition over one
                // fails there and is passed over.
                continue;
            }
            if (!hits) continue;
            const SqlValue& message = rule.value(QStringLiteral("message"));
            if (!message.isNull() && !message.toText().trimmed().isEmpty()) return message.toText();
            return request.defaultMessage;
        }
    } catch (const StoredTextTooLong& tooLong) {
        // A rule too long to read may be one that blocks: the write stops
        // with the reason.
        return errorText(tooLong);
    } catch (const std::exception&) {
        // A rule that cannot be read or tested lets the write go on.
        return std::nullopt;
    }
    return std::nullopt;
}

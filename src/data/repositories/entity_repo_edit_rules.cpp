/*
 * Decides whether a stored record may have some of its fields changed, from rules held as SQL
 * conditions in the database. evaluate() cleans the changed names, reads the entity's rules, drops
 * those whose exclusions cover the whole change and tests the rest one by one with lockedAmong(),
 * stopping at the first that holds. check() keeps just the message of that outcome. Nothing is
 * cached, so each evaluation with a changed name reads the rules again. An error in a condition
 * leads to a block, while an unreadable rule table leads to no rules.
 */
#include "data/repositories/entity_repo_edit_rules.h"

#include "data/data_log_category.h"
#include "data/db/db_executor.h"
#include "data/repositories/entity_repo_messages.h"
#include "data/repositories/stored_text_bound.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/meta_json.h"

#include <QRegularExpression>

#include <algorithm>

// None and an empty list differ in form but not in effect: either way the rule applies to any
// named change.
std::optional<QStringList> EntityRepoEditRules::decodeExcludedFields(const SqlValue& raw) {
    if (raw.isNull()) return std::nullopt;
    const auto json = MetaJson::parse(raw.toText());
    if (!json || !json->is_array()) return std::nullopt;
    QStringList out;
    for (const auto& element : *json) {
        const QString text = MetaJson::textForm(element);
        if (!text.trimmed().isEmpty()) out.append(text);
    }
    return out;
}

// {t}."status" = 1 becomes t."status" = 1, matching the alias t used in lockedAmong(). A name
// without double quotes after {t}. is left alone.
QString EntityRepoEditRules::normalizeGuardExpr(const QString& expr) {
    static const QRegularExpression pattern(QStringLiteral(R"(\{t\}\.("[^"]+"))"));
    QString out = expr;
    return out.replace(pattern, QStringLiteral("t.\\1"));
}

// With note excluded, a change of note alone passes the rule by, while a change of note and price
// is still subject to it.
bool EntityRepoEditRules::Rule::appliesTo(const QStringList& changed) const {
    if (!excluded) return true;
    return !std::all_of(changed.cbegin(), changed.cend(), [&](const QString& n) { return excluded->contains(n); });
}

QList<EntityRepoEditRules::Rule> EntityRepoEditRules::recordRules(DbExecutor& db, const EntityMeta& entity) {
    SqlRows rows;
    try {
        rows = StoredTextBound::read(
            db, QStringLiteral("meta_rule"),
            QStringLiteral("SELECT excluded_fields, when_expr, message FROM meta_rule WHERE entity_key = ? AND scope = "
                           "? AND enabled = 1 ORDER BY sort_order, id"),
            {entity.entityKey, QStringLiteral("record")});
    } catch (const StoredTextTooLong&) {
        // Rules too long to read are not passed over as if there were none.
        throw;
    } catch (const std::exception&) {
        // Without a readable meta_rule table there are no rules.
        return {};
    }
    QList<Rule> rules;
    for (const SqlRow& row : rows) {
        const QString condition = row.value(QStringLiteral("when_expr")).toText().trimmed();
        // An empty condition never blocks.
        if (condition.isEmpty()) continue;
        // The brace order follows the fields of Rule. The rows arrive by sort_order and then id,
        // which decides whose message is shown when several rules would block.
        rules.append({decodeExcludedFields(row.value(QStringLiteral("excluded_fields"))),
                      normalizeGuardExpr(condition), row.value(QStringLiteral("message")).toText().trimmed()});
    }
    return rules;
}

EntityRepoEditRules::Locked EntityRepoEditRules::lockedAmong(DbExecutor& db, const EntityMeta& entity,
                                                             const QString& condition, const QList<SqlValue>& keys) {
    Locked locked;
    if (keys.isEmpty()) return locked;
    try {
        // A single key takes the existence query, and its early return stays inside the try so
        // that a failure there locks the record as well.
        if (keys.size() == 1) {
            if (!db.storedQuery(UserSqlForms::ruleHit(entity.tableName, entity.primaryKey, condition), {keys.front()})
                     .empty())
                locked.keys.insert(keys.front().toText());
            return locked;
        }
        // The condition is enclosed as the single-record test encloses it,
        // so both give the same answer on the same texts.
        const QString sql = QStringLiteral("SELECT t.") + quoteIdentifier(entity.primaryKey) +
                            QStringLiteral(" FROM ") + quoteIdentifier(entity.tableName) + QStringLiteral(" t WHERE t.") +
                            quoteIdentifier(entity.primaryKey) + QStringLiteral(" IN (") +
                            sqlInPlaceholders(keys.size()) + QStringLiteral(") AND ") +
                            UserSqlForms::enclosed(condition);
        // Each key takes one placeholder, so callers must keep the list within SQLite's
        // host-parameter limit.
        for (const SqlRow& row : db.storedQuery(sql, SqlArgs(keys.cbegin(), keys.cend())))
            locked.keys.insert(row.at(0).toText());
    } catch (const std::exception& e) {
        // A lock that cannot be evaluated holds: the records stay as they are.
        locked.failure = condition + QStringLiteral(" \u2014 ") + QString::fromUtf8(e.what());
        // Whatever was collected before the error is dropped, then every key asked about goes in.
        locked.keys.clear();
        for (const SqlValue& key : keys) locked.keys.insert(key.toText());
        qCWarning(lcData).noquote() << "Edit rule of" << entity.entityKey << "could not be evaluated; it blocks:"
                                    << locked.failure;
    }
    return locked;
}

std::optional<EntityRepoEditRules::Block> EntityRepoEditRules::evaluate(DbExecutor& db, const EntityMeta& entity,
                                                                        const SqlValue& recordId,
                                                                        const QStringList& changedFields,
                                                                        const EntityRepoMessages& messages) {
    // Few names per change: a list search beats building a set.
    QStringList changed;
    changed.reserve(changedFields.size());
    for (const QString& raw : changedFields) {
        const QString name = raw.trimmed();
        if (!name.isEmpty() && !changed.contains(name)) changed.append(name);
    }
    // A change that names no field ends here, before any query.
    if (changed.isEmpty()) return std::nullopt;

    for (const Rule& rule : recordRules(db, entity)) {
        if (!rule.appliesTo(changed)) continue;
        const Locked locked = lockedAmong(db, entity, rule.condition, {recordId});
        // The failure is tested before the keys, since a failed condition fills both and would
        // otherwise pass as an ordinary hit.
        if (!locked.failure.isEmpty()) return Block{messages.editRuleNotChecked(locked.failure), true};
        if (locked.keys.isEmpty()) continue;
        return Block{rule.message.isEmpty() ? messages.editBlockedByRule() : rule.message, false};
    }
    return std::nullopt;
}

// Callers that must tell a failed condition from a real lock need evaluate(), as notChecked is
// dropped here.
std::optional<QString> EntityRepoEditRules::check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                                  const QStringList& changedFields,
                                                  const EntityRepoMessages& messages) {
    auto block = evaluate(db, entity, recordId, changedFields, messages);
    if (!block) return std::nullopt;
    return std::move(block->message);
}

#include "data/repositories/entity_repo_edit_rules.h"

#include "data/db/db_executor.h"
#include "data/repositories/entity_repo_messages.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/meta_json.h"

#include <QRegularExpression>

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

QString EntityRepoEditRules::normalizeGuardExpr(const QString& expr) {
    static const QRegularExpression pattern(QStringLiteral(R"(\{t\}\.("[^"]+"))"));
    QString out = expr;
    return out.replace(pattern, QStringLiteral("t.\\1"));
}

std::optional<QString> EntityRepoEditRules::check(DbExecutor& db, const EntityMeta& entity, const SqlValue& recordId,
                                                  const QStringList& changedFields,
                                                  const EntityRepoMessages& messages) {
    // Few names per change: a list search beats building a set.
    QStringList changed;
    changed.reserve(changedFields.size());
    for (const QString& raw : changedFields) {
        const QString name = raw.trimmed();
        if (!name.isEmpty() && !changed.contains(name)) changed.append(name);
    }
    if (changed.isEmpty()) return std::nullopt;

    SqlRows rules;
    try {
        rules = db.rawQuery(
            QStringLiteral("SELECT excluded_fields, when_expr, message FROM meta_rule WHERE entity_key = ? AND scope = "
                           "? AND enabled = 1 ORDER BY sort_order, id"),
            {entity.entityKey, QStringLiteral("record")});
    } catch (const std::exception&) {
        // Without a readable meta_rule table there are no rules.
        return std::nullopt;
    }
    for (const SqlRow& rule : rules) {
        if (const auto excluded = decodeExcludedFields(rule.value(QStringLiteral("excluded_fields")))) {
            const bool allExcluded =
                std::all_of(changed.cbegin(), changed.cend(), [&](const QString& n) { return excluded->contains(n); });
            if (allExcluded) continue;
        }
        const QString condition = rule.value(QStringLiteral("when_expr")).toText().trimmed();
        if (condition.isEmpty()) continue;
        SqlRows hit;
        try {
            hit = db.storedQuery(
                UserSqlForms::ruleHit(entity.tableName, entity.primaryKey, normalizeGuardExpr(condition)), {recordId});
        } catch (const std::exception&) {
            // A rule that cannot be evaluated does not lock the record; the
            // rules after it still apply.
            continue;
        }
        if (hit.empty()) continue;
        const QString message = rule.value(QStringLiteral("message")).toText().trimmed();
        return message.isEmpty() ? messages.editBlockedByRule() : message;
    }
    return std::nullopt;
}

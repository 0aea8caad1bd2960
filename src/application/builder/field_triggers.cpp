/*
 * Turns field-change triggers into stored steps and back, and works out which records a trigger
 * writes. resolveTriggerTarget turns a target text into a table, a column and a WHERE condition;
 * stepsJson puts these and the formula into one JSON step, and extractTriggersFromRules reads
 * stored rows back into target and formula pairs. The resolver walks dotted paths through lookups
 * and collections, which it loads on first use and keeps in maps.
 */
#include "application/builder/field_triggers.h"

#include "application/builder/action_step_json.h"
#include "application/builder/action_step_reader.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"

#include <nlohmann/json.hpp>

namespace builder {

// A missing argument means "keep", so a value that is set cannot be turned back into none through
// this method.
TriggerRule TriggerRule::copyWith(std::optional<QString> newExpr, std::optional<QString> newTarget) const {
    TriggerRule copy = *this;
    if (newExpr) copy.expr = std::move(newExpr);
    if (newTarget) copy.targetField = std::move(newTarget);
    return copy;
}

bool TriggerRule::isComplete() const { return targetField && expr && !expr->trimmed().isEmpty(); }

QList<TriggerRule> FieldTriggers::extractTriggersFromRules(const SqlRows& rows, const QString& fieldName) {
    QList<TriggerRule> out;
    for (const SqlRow& row : rows) {
        if (row.value(QStringLiteral("event")).toText() != QLatin1String("field_change")) continue;
        if (row.value(QStringLiteral("field_name")).toText() != fieldName) continue;
        // The reader of a button's fill step reads a trigger's step the same
        // way; each row is read on its own, under its own id.
        const std::optional<TriggerInfo> info =
            ActionStepReader::extractActionInfo({row}, row.value(QStringLiteral("action_id")).toText());
        if (info) out << TriggerRule{info->target, info->expression};
    }
    return out;
}

QString FieldTriggers::actionId(const QString& fieldName, const QString& target, qint64 number) {
    return QStringLiteral("auto_") + fieldName + QStringLiteral("_to_") + target + QLatin1Char('_') +
           QString::number(number);
}

QString FieldTriggers::updateSql(const TriggerTargetInfo& info, const QString& storedExpr) {
    return UserSqlForms::fillUpdate(info.tableName, info.column, storedExpr, info.condition);
}

QString FieldTriggers::stepsJson(const TriggerTargetInfo& info, const QString& target, const QString& expr) {
    // The ordered JSON type writes the keys in the order they are assigned here.
    nlohmann::ordered_json step;
    step["type"] = "sql";
    // The statement gets the converted expression, while _expr below keeps the formula as it was
    // given.
    step["sql"] = updateSql(info, ActionStepJson::toActionExpr(expr)).toStdString();
    step["_target"] = target.toStdString();
    step["_target_entity"] = info.targetEntity.toStdString();
    step["_where"] = info.condition.toStdString();
    step["_expr"] = expr.toStdString();
    return QString::fromStdString(nlohmann::ordered_json::array({step}).dump());
}

TriggerTargetResolver::TriggerTargetResolver(QList<EntityRow> tables, QString sourceKey, LookupLoader lookups,
                                             RelationLoader relations)
    : m_tables(std::move(tables)), m_sourceKey(std::move(sourceKey)), m_loadLookups(std::move(lookups)),
      m_loadRelations(std::move(relations)) {}

std::optional<EntityRow> TriggerTargetResolver::table(const QString& entityKey) const {
    for (const EntityRow& row : m_tables)
        if (row.entityKey == entityKey) return row;
    return std::nullopt;
}

// The loader's answer is kept even when it is empty, so a table without lookups is not read again.
// The reference points into m_lookups, and an insert for another table may move the entries, so
// don't hold it across a further call.
const QHash<QString, QString>& TriggerTargetResolver::lookupsOf(const QString& entityKey) {
    auto it = m_lookups.find(entityKey);
    if (it == m_lookups.end()) it = m_lookups.insert(entityKey, m_loadLookups(entityKey));
    return *it;
}

const QList<RelationRow>& TriggerTargetResolver::relationsOf(const QString& entityKey) {
    auto it = m_relations.find(entityKey);
    if (it == m_relations.end()) it = m_relations.insert(entityKey, m_loadRelations(entityKey));
    return *it;
}

// Handles three shapes of target: a plain name writes the changed record itself, a path of lookups
// writes the one record they lead to, and a path whose last hop is a collection writes the child
// records of the parent reached so far.
std::optional<TriggerTargetInfo> TriggerTargetResolver::resolveTriggerTarget(const QString& target) {
    const QString text = target.trimmed();
    if (text.isEmpty()) return std::nullopt;
    const EntityRow source = table(m_sourceKey).value_or(EntityRow{});
    if (!text.contains(QLatin1Char('.')))
        return TriggerTargetInfo{m_sourceKey, source.tableName, text,
                                 quoteIdentifier(source.primaryKey) + QStringLiteral(" = :_id")};
    // Empty parts are dropped, so "a..b" counts as a and b, while ".b" leaves a single part and is
    // refused below.
    const QStringList parts = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2) return std::nullopt;
    QString current = m_sourceKey;
    // Walks the hops only; the last part is the column to write and is not checked against the
    // table's fields.
    for (qsizetype p = 0; p < parts.size() - 1; ++p) {
        const QString& part = parts.at(p);
        const QHash<QString, QString>& lookups = lookupsOf(current);
        // Lookups are tried first, so a lookup field hides a collection of the same name.
        if (lookups.contains(part)) {
            current = lookups.value(part);
            continue;
        }
        const RelationRow* collection = nullptr;
        for (const RelationRow& relation : relationsOf(current))
            if (relation.name == part) {
                collection = &relation;
                break;
            }
        if (!collection) return std::nullopt;
        // A collection may only be the last hop.
        if (p != parts.size() - 2) return std::nullopt;
        const RelationRow child = *collection;
        std::optional<QString> parentId;
        // At the first hop the parent is the changed record, so its own key is used. Later the
        // lookups before the collection give the parent's id: for "customer.orders.total" p is 1,
        // the path "customer" gives {t}.customer, and the child's foreign key is compared with
        // that.
        if (p == 0)
            parentId = QStringLiteral("{t}.") + quoteIdentifier(source.primaryKey);
        else
            parentId = pathSqlExprForUpdate(m_sourceKey, parts.mid(0, p).join(QLatin1Char('.')));
        if (!parentId) return std::nullopt;
        return TriggerTargetInfo{child.childEntity, table(child.childEntity).value_or(EntityRow{}).tableName,
                                 parts.last(),
                                 quoteIdentifier(child.foreignKeyInChild) + QStringLiteral(" = ") + *parentId};
    }
    // Here the hops were all lookups, and `current` is the table the last one points to. For
    // "customer.city.name" the path "customer.city" gives the id of the city record whose name is
    // written.
    const EntityRow written = table(current).value_or(EntityRow{});
    const std::optional<QString> id = pathSqlExprForUpdate(m_sourceKey, parts.mid(0, parts.size() - 1).join('.'));
    if (!id) return std::nullopt;
    return TriggerTargetInfo{current, written.tableName, parts.last(),
                             quoteIdentifier(written.primaryKey) + QStringLiteral(" = ") + *id};
}

// Builds the expression from the inside out, one sub-select for each part after the first. For
// "customer.city" the first pass gives {t}.customer; the second wraps it as (SELECT city FROM the
// customer table WHERE its key = {t}.customer), with the names quoted.
std::optional<QString> TriggerTargetResolver::pathSqlExprForUpdate(const QString& entityKey, const QString& path) {
    QStringList parts = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty()) return std::nullopt;
    QString current = entityKey;
    std::optional<QString> inner;
    while (true) {
        const QString field = parts.takeFirst();
        // A table that is not in the page's list is read under its entity key, with "id" as its
        // primary key.
        const std::optional<EntityRow> row = table(current);
        const QString tableName = row ? row->tableName : current;
        const QString primaryKey = row ? row->primaryKey : QStringLiteral("id");
        const QString value = inner
                                  ? QStringLiteral("(SELECT ") + quoteIdentifier(field) + QStringLiteral(" FROM ") +
                                        quoteIdentifier(tableName) + QStringLiteral(" WHERE ") +
                                        quoteIdentifier(primaryKey) + QStringLiteral(" = ") + *inner + QLatin1Char(')')
                                  : QStringLiteral("{t}.") + quoteIdentifier(field);
        // Returns before the lookup check, so the last part may be a field of another kind; only
        // the parts before it must be lookups.
        if (parts.isEmpty()) return value;
        const QHash<QString, QString>& lookups = lookupsOf(current);
        if (!lookups.contains(field)) return std::nullopt;
        current = lookups.value(field);
        inner = value;
    }
}

}  // namespace builder

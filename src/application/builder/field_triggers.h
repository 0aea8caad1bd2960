#pragma once

#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_relation_row.h"
#include "data/sqlite/sql_row.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace builder {

// One trigger row of the edit-field dialog: the field it fills (a name of
// the field's table or a dotted path) and the formula ({t} form).
struct TriggerRule {
    std::optional<QString> targetField;
    std::optional<QString> expr;

    // Each value given replaces the rule's, each missing one keeps it.
    TriggerRule copyWith(std::optional<QString> newExpr, std::optional<QString> newTarget = std::nullopt) const;
    // Both target and a non-blank formula set.
    bool isComplete() const;

    bool operator==(const TriggerRule&) const = default;
};

// A resolved trigger target: the table written, its column and the
// condition that picks the records to write ({t} references stay).
struct TriggerTargetInfo {
    QString targetEntity;
    QString tableName;
    QString column;
    QString condition;

    bool operator==(const TriggerTargetInfo&) const = default;
};

// The triggers of a field: reading the stored field-change actions back and
// composing the stored step of one trigger.
class FieldTriggers {
public:
    // The stored triggers of `fieldName`, in row order: field_change rows of
    // that field whose first step reads back as a target and a formula.
    static QList<TriggerRule> extractTriggersFromRules(const SqlRows& rows, const QString& fieldName);
    // "auto_<field>_to_<target>_<n>".
    static QString actionId(const QString& fieldName, const QString& target, qint64 number);
    // The UPDATE statement of a trigger (expression already in :name form).
    static QString updateSql(const TriggerTargetInfo& info, const QString& storedExpr);
    // The actions_json text: one step, keys type, sql, _target,
    // _target_entity, _where, _expr, compact.
    static QString stepsJson(const TriggerTargetInfo& info, const QString& target, const QString& expr);
};

// Resolves trigger targets of one field save. Tables come from the page's
// list; lookups and collections are read through the loaders, each table at
// most once per resolver.
class TriggerTargetResolver {
public:
    // Entity key to the map of lookup field name to looked-up entity key.
    using LookupLoader = std::function<QHash<QString, QString>(const QString& entityKey)>;
    using RelationLoader = std::function<QList<RelationRow>(const QString& entityKey)>;

    TriggerTargetResolver(QList<EntityRow> tables, QString sourceKey, LookupLoader lookups, RelationLoader relations);

    std::optional<TriggerTargetInfo> resolveTriggerTarget(const QString& target);
    // The id of the record reached from the changed record through the
    // lookups of `path` ({t} form); none when a middle part is no lookup.
    std::optional<QString> pathSqlExprForUpdate(const QString& entityKey, const QString& path);

private:
    const QHash<QString, QString>& lookupsOf(const QString& entityKey);
    const QList<RelationRow>& relationsOf(const QString& entityKey);
    // The page's row of the table; none when missing.
    std::optional<EntityRow> table(const QString& entityKey) const;

    QList<EntityRow> m_tables;
    QString m_sourceKey;
    LookupLoader m_loadLookups;
    RelationLoader m_loadRelations;
    QHash<QString, QHash<QString, QString>> m_lookups;
    QHash<QString, QList<RelationRow>> m_relations;
};

}  // namespace builder

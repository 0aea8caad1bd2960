#pragma once

#include "application/builder/builder_entity_row.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class BuilderRepo;

namespace builder {

// Field name to expression (editor form), in the order the user set them.
using FieldExpressions = QList<std::pair<QString, QString>>;

// What the action-rule dialog gives.
struct ActionRuleResult {
    QString event;
    std::optional<QString> label;
    // "create" creates a record; anything else deletes records.
    QString kind;
    std::optional<QString> insertTable;
    FieldExpressions fieldExpressions;
    std::optional<QString> deleteTable;
    QString deleteCondition;
};

// The steps the builder stores for action rules on record create and delete
// and for "Create record" buttons, as actions_json text (compact JSON, keys
// in a fixed order). Every table and column name is written through
// quoteIdentifier; expressions and conditions are the user's SQL, which
// BuilderSqlCheck checks before anything is stored.
class ActionStepJson {
public:
    // The editor form ({t}."name") turned into the stored form (:name), by
    // the action engine's own rewrite.
    static QString toActionExpr(const QString& expr);
    // The repeat tokens turned into the columns of the repetition: {i} -> i,
    // {n} and {N} -> n, a whole word N -> n.
    static QString toRepeatExpr(const QString& text);
    // Whether the expression names the id of the source record: its primary
    // key or "id", in the editor or the stored form, exactly.
    static bool isSourceIdExpr(const EntityRow& source, const QString& expr);

    // An action rule's steps: one insert step (plus the back-reference step
    // when the new record points to its source and the source back to the
    // new record's table, and the link is set to the source id), or one
    // delete step. Reads lookups through `repo`; writes nothing.
    static QString buildActionRuleJson(const ActionRuleResult& result, const QList<EntityRow>& tables,
                                       BuilderRepo& repo, const EntityRow& source);
    // A "Create record" button's steps: the create step (plain INSERT,
    // DEFAULT VALUES, or the WITH RECURSIVE form with a repeat count) and,
    // without repetition, the back-reference step.
    static QString buildCreateActionJson(const FieldExpressions& fieldExpressions,
                                         const std::optional<QString>& repeatCount, BuilderRepo& repo,
                                         const EntityRow& source, const QList<EntityRow>& tables,
                                         const QString& targetEntityKey);
};

}  // namespace builder

#pragma once

#include "application/builder/action_step_json.h"
#include "data/sqlite/sql_row.h"

#include <QString>

#include <optional>

namespace builder {

// The create step of a button, read back into its dialog.
struct InsertActionInfo {
    QString entityKey;
    FieldExpressions fieldExpressions;
    std::optional<QString> repeatCount;

    bool operator==(const InsertActionInfo&) const = default;
};

// The target and expression ({t} form) of a "Fill field" step.
struct TriggerInfo {
    QString target;
    QString expression;

    bool operator==(const TriggerInfo&) const = default;
};

// What an UPDATE statement sets: one column and its expression as stored.
struct TriggerSql {
    QString column;
    QString expression;

    bool operator==(const TriggerSql&) const = default;
};

// An action rule's first step, read back into its dialog.
struct ActionRuleInfo {
    std::optional<QString> label;
    // "create" or "delete".
    QString kind;
    std::optional<QString> insertTable;
    FieldExpressions fieldExpressions;
    std::optional<QString> deleteTable;
    std::optional<QString> deleteCondition;

    bool operator==(const ActionRuleInfo&) const = default;
};

// Reads stored steps back into the builder's dialogs. Never fails: text of
// another shape gives none and the dialog opens with its defaults.
class ActionStepReader {
public:
    // From the first meta_action row of that action id whose steps decode to
    // a create step.
    static std::optional<InsertActionInfo> extractInsertActionInfo(const SqlRows& rows, const QString& actionId);
    // From the first row of that action id whose first step carries _target
    // and _expr, or an UPDATE statement parseTriggerSql reads.
    static std::optional<TriggerInfo> extractActionInfo(const SqlRows& rows, const QString& actionId);
    // SET "<column>" = <expression> WHERE, on one line; "" in the name reads
    // as one quote.
    static std::optional<TriggerSql> parseTriggerSql(const QString& sql);
    // The first step of an action rule's steps: an insert step (create) or a
    // delete step; none for text of another shape.
    static std::optional<ActionRuleInfo> extractActionRuleInfo(const QString& actionsJson);
    // Whether stored steps can be read at all: false for a text that is not
    // JSON or nests too deep (blank text has no steps and reads).
    static bool readable(const QString& actionsJson);
    // :name back to {t}."name"; names beginning with "_" (:_id,
    // :_created_id) stay.
    static QString fromActionExpr(const QString& expression);
};

}  // namespace builder

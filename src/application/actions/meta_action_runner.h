#pragma once

#include "application/actions/meta_action_step_executor.h"
#include "core/errors/app_exception.h"
#include "domain/meta/action_rule.h"

#include <optional>

class EntityRepo;
struct EntityMeta;

// A chain of actions went deeper than MetaActionRunner::kMaxCascadeDepth.
class ActionDepthError : public StateError {
public:
    using StateError::StateError;
};

// The optional arguments of MetaActionRunner::run.
struct ActionRunOptions {
    // Shared by the nested runs of one call; a fresh set when absent.
    CascadeGuard* cascadeGuard = nullptr;
    std::optional<QString> fieldName;
    SqlValue oldValue;
    SqlValue newValue;
};

// Runs the stored action rules of an entity when something happens to one of
// its records (create, field change, link, unlink, delete) or when a form
// button runs an action id, and follows their consequences: records a step
// creates get their create and field-change rules, records it changes get
// their field-change rules, records it deletes get their delete rules.
//
// Each top-level call is one unit of work: an error that ends it undoes
// everything the call wrote before reaching the caller. Field-change
// cascades are bounded by the guard of the call; every nested run counts
// against kMaxCascadeDepth, which also bounds chains of create rules.
// UI thread only; holds nothing between calls.
class MetaActionRunner {
public:
    // Nested runs below one top-level call, beyond which the call fails.
    static constexpr int kMaxCascadeDepth = 32;

    explicit MetaActionRunner(EntityRepo& repo);

    // The fields that field-change rules stored in meta_action name.
    QStringList fieldChangeActionFields(const EntityMeta& entity);
    // The rules of `event` for one record; nothing when it does not exist.
    void run(ActionEvent event, const SqlValue& recordId, const EntityMeta& entity,
             const ActionRunOptions& options = {});
    // The rules stored under one action id (form and field buttons).
    void runActionId(const QString& actionId, const SqlValue& recordId, const EntityMeta& entity);
    // Every field-change rule with a field name, against a row the caller
    // gives (a record that no longer exists).
    void runFieldChangeWithContext(const SqlRow& row, const EntityMeta& entity);

    // The delete rules of a record a step removed, with its former row.
    void runDeleteWithSnapshot(const EntityMeta& entity, const SqlValue& id, const SqlRow& snapshot,
                               CascadeGuard& guard);
    // Rules of the event from the registry, else from meta_action.
    QList<ActionRule> rulesFor(ActionEvent event, const EntityMeta& entity, const std::optional<QString>& fieldName);
    // Decodes meta_action rows leniently, sorted by sort order.
    static QList<ActionRule> rowsToRules(const SqlRows& rows, const std::optional<QString>& fieldName);

private:
    void _runRulesWithContext(const QList<ActionRule>& rules, ActionContext& context, CascadeGuard& guard);
    void _runFieldActionsOnInsertedRecord(const EntityMeta& entity, const SqlValue& id, CascadeGuard& guard);
    void _cascadeFieldChange(const ActionStep& step, const ActionContext& context, CascadeGuard& guard);
    // Runs `body` one level deeper; at the top inside one savepoint.
    void _call(const std::function<void()>& body);

    EntityRepo& m_repo;
    MetaActionStepExecutor m_steps;
    int m_depth = 0;
};

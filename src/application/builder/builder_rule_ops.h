#pragma once

#include "application/builder/action_step_json.h"
#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_rule_row.h"
#include "application/builder/field_path_tree.h"
#include "application/builder/rule_code.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class BuilderRepo;
class DbSession;

namespace builder {

class BuilderPageState;
class BuilderSqlCheck;

// The builder page's operations on a table's validation rules and action
// rules, started from the Rules tab. Each follows the page's course: the dialog, then the writes
// and the metadata stamp as one unit of work, then the table's lists read
// again; a failure lands in the page's error text. Without an open
// database, or without dialogs, nothing happens.
class BuilderRuleOps {
public:
    explicit BuilderRuleOps(BuilderPageState& state);

    void createRule(const EntityRow& table);
    void editRule(const EntityRow& table, const RuleRow& rule);
    // Stores only the new enabled flag; every other column as loaded.
    void toggleRule(const EntityRow& table, const RuleRow& rule, bool enabled);
    void deleteRule(const EntityRow& table, const RuleRow& rule);

    // Action rules on record create and delete: one meta_action row each.
    void createActionRule(const EntityRow& table);
    // Opens from the stored steps; keeps the id and the sort order.
    void editActionRule(const EntityRow& table, const ActionRuleRow& row);
    void deleteActionRule(const EntityRow& table, const ActionRuleRow& row);

    // The check of an action rule's expressions (create) or condition
    // (delete), asked by the dialog on Save and again before it is written.
    static std::optional<QString> checkActionRule(const BuilderSqlCheck& check, const QList<EntityRow>& tables,
                                                  const ActionRuleResult& result);

    // 1 + the largest sort order of the loaded rules; 1 when none.
    static qint64 nextRuleSortOrder(const QList<RuleRow>& rules);

    // The field-path tree of `table` for a dialog, depth 3, its computed
    // fields left out; with collections and their aggregates on request.
    // `computed` receives the computed fields of every table. None, with
    // the failure in the page's error text, when it cannot be read.
    static std::optional<QList<PathNode>> dialogPathNodes(BuilderPageState& state, BuilderRepo& repo,
                                                          const EntityRow& table, bool withCollections,
                                                          ComputedFieldMap* computed = nullptr);
    // Reads a table's fields from the open database, which it keeps open.
    static std::function<QList<FieldRow>(const QString&)> fieldLoader(std::shared_ptr<const DbSession> session);

private:
    // Opens the rule dialog with the table's path tree and the check of the
    // condition; none when cancelled, or when the tree cannot be read (the
    // failure then in the page's error text).
    std::optional<RuleResult> askRule(const EntityRow& table, const std::optional<RuleRow>& prefill);
    std::optional<ActionRuleResult> askActionRule(const EntityRow& table, const std::optional<ActionRuleRow>& row);
    // The condition's check asked again before the rule is written; a
    // refusal lands in the page's error text.
    bool ruleAccepted(const EntityRow& table, const RuleResult& result);

    BuilderPageState& m_state;
};

}  // namespace builder

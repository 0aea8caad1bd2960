/*
 * Carries out the edits made to a table's validation rules and action rules, with the page state
 * as the one shared object. An ask step gathers path nodes, loaded lists and a check callback into
 * a dialog input and returns what the user entered. The create and edit operations then put that
 * result through the SQL check again, take a repo handle and write inside runChange. Control
 * reaches selectEntity only when runChange returned true, so a failed write leaves the current
 * selection and lists alone.
 */
#include "application/builder/builder_rule_ops.h"

#include "application/builder/action_rule_form.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/builder_rules_dialogs.h"
#include "application/builder/builder_sql_check.h"
#include "application/builder/field_path_tree.h"
#include "application/db/db_session_provider.h"
#include "data/db/sqlite3_executor.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace builder {

BuilderRuleOps::BuilderRuleOps(BuilderPageState& state) : m_state(state) {}

// Gaps are not filled: orders 1, 2 and 7 give 8. As the search starts from 0, a list holding only
// negative orders gives 1, just like an empty one.
qint64 BuilderRuleOps::nextRuleSortOrder(const QList<RuleRow>& rules) {
    qint64 largest = 0;
    for (const RuleRow& rule : rules) largest = std::max(largest, rule.sortOrder);
    return largest + 1;
}

std::optional<QList<PathNode>> BuilderRuleOps::dialogPathNodes(BuilderPageState& state, BuilderRepo& repo,
                                                               const EntityRow& table, bool withCollections,
                                                               ComputedFieldMap* computed) {
    try {
        // Stands in when the environment has no messages. It has to be declared ahead of the
        // reference below, which may bind to it and is used until the tree is built.
        const BuilderRepoMessages fallback;
        const BuilderRepoMessages& messages = state.m_env.messages ? *state.m_env.messages : fallback;
        PathTreeOptions options;
        options.computedByEntity = state.pathTrees().loadComputedFields(repo);
        options.excludeComputed = true;
        options.includeCollections = withCollections;
        options.includeCollectionAggs = withCollections;
        // Copied before the tree is built, so the caller's map can be filled even though the call
        // then fails and returns none.
        if (computed) *computed = *options.computedByEntity;
        return state.pathTrees().buildPathTree(messages, repo, table.entityKey, 3, options)->nodes;
    } catch (...) {
        state.setError(errorText(std::current_exception()));
        return std::nullopt;
    }
}

// The executor and the repo are made anew inside each call, so every call reads the rows as they
// are then. The session must not be null when the function is called, as it is dereferenced
// without a test.
std::function<QList<FieldRow>(const QString&)> BuilderRuleOps::fieldLoader(std::shared_ptr<const DbSession> session) {
    return [session](const QString& entityKey) {
        Sqlite3Executor executor(*session->db());
        QList<FieldRow> fields;
        for (const SqlRow& row : BuilderRepo(executor).listFields(entityKey)) fields << FieldRow::fromRow(row);
        return fields;
    };
}

std::optional<RuleResult> BuilderRuleOps::askRule(const EntityRow& table, const std::optional<RuleRow>& prefill) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle || !dialogs) return std::nullopt;
    RuleDialogInput input;
    // Collections are offered here, while askActionRule passes false for them.
    const std::optional<QList<PathNode>> nodes = dialogPathNodes(m_state, handle->repo(), table, true);
    if (!nodes) return std::nullopt;
    input.nodes = *nodes;
    input.fields = m_state.fields();
    input.prefill = prefill;
    // The session stays alive with the check, whatever the page does.
    const std::shared_ptr<const DbSession> session = m_state.m_env.sessions->value();
    const std::shared_ptr<const BuilderRepoMessages> messages = m_state.m_env.messages;
    // Everything is captured by value, the table row included, so the check reads neither the page
    // state nor the caller's references when the dialog runs it. The connection is fetched from
    // the session at each call.
    input.checkCondition = [session, messages, table](const QString& condition) {
        return BuilderSqlCheck(*session->db()->connection(), messages)
            .ruleCondition(condition, table.tableName, table.primaryKey);
    };
    return dialogs->askRule(input);
}

// None means accepted; a value is the refusal. For "create" the expressions are tried in turn and
// the first refusal ends the search, with blank ones skipped: of "", "1" and a refused third, only
// the last two are checked. Any other kind is handled as a delete.
std::optional<QString> BuilderRuleOps::checkActionRule(const BuilderSqlCheck& check, const QList<EntityRow>& tables,
                                                       const ActionRuleResult& result) {
    if (result.kind == QLatin1String("create")) {
        for (const auto& [field, expression] : result.fieldExpressions)
            if (!expression.trimmed().isEmpty())
                if (auto refusal = check.insertExpression(expression)) return refusal;
        return std::nullopt;
    }
    // Stays a default-made row when deleteTable is unset or matches no entity key, and the check
    // then receives that row's names.
    EntityRow target;
    for (const EntityRow& e : tables)
        if (result.deleteTable && e.entityKey == *result.deleteTable) target = e;
    return check.deleteCondition(result.deleteCondition, target.tableName, target.primaryKey);
}

bool BuilderRuleOps::ruleAccepted(const EntityRow& table, const RuleResult& result) {
    return m_state.sqlAccepted([&](const BuilderSqlCheck& check) {
        return check.ruleCondition(result.when, table.tableName, table.primaryKey);
    });
}

void BuilderRuleOps::createRule(const EntityRow& table) {
    const std::optional<RuleResult> result = askRule(table, std::nullopt);
    if (!result || !ruleAccepted(table, *result)) return;
    // The handle askRule used was released when it returned, so the write takes its own, and the
    // database may have been closed meanwhile.
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    // Taken from the list the page has loaded, not read again from the database.
    const qint64 sortOrder = nextRuleSortOrder(m_state.rules());
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            repo.insertRule(table.entityKey, result->scope, result->field,
                            RuleCode::excludedFieldsJson(result->excludedFields), result->when, result->message,
                            result->enabled, sortOrder);
        }))
        return;
    m_state.selectEntity(table.entityKey);
}

void BuilderRuleOps::editRule(const EntityRow& table, const RuleRow& rule) {
    const std::optional<RuleResult> result = askRule(table, rule);
    if (!result || !ruleAccepted(table, *result)) return;
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            // The id and the sort order come from the loaded row, so an edited rule keeps its
            // place in the list.
            repo.updateRule(rule.id, result->scope, result->field, RuleCode::excludedFieldsJson(result->excludedFields),
                            result->when, result->message, result->enabled, rule.sortOrder);
        }))
        return;
    m_state.selectEntity(table.entityKey);
}

// Neither dialog nor condition check is involved. Since updateRule takes the whole rule, the other
// columns are written back from the loaded row and replace whatever the database holds by then.
void BuilderRuleOps::toggleRule(const EntityRow& table, const RuleRow& rule, bool enabled) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            repo.updateRule(rule.id, rule.scope, rule.fieldName, RuleCode::excludedFieldsJson(rule.excludedFields),
                            rule.whenExpr, rule.message, enabled, rule.sortOrder);
        }))
        return;
    m_state.selectEntity(table.entityKey);
}

void BuilderRuleOps::deleteRule(const EntityRow& table, const RuleRow& rule) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    // Tested before the question is put, so nobody confirms a deletion that could not be started.
    if (!handle || !dialogs) return;
    if (!dialogs->confirmDeleteRule()) return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) { repo.deleteRule(rule.id); })) return;
    m_state.selectEntity(table.entityKey);
}

std::optional<ActionRuleResult> BuilderRuleOps::askActionRule(const EntityRow& table,
                                                              const std::optional<ActionRuleRow>& row) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle || !dialogs) return std::nullopt;
    ActionRuleDialogInput input;
    const std::optional<QList<PathNode>> nodes = dialogPathNodes(m_state, handle->repo(), table, false);
    if (!nodes) return std::nullopt;
    input.nodes = *nodes;
    input.tables = m_state.entities();
    input.currentFields = m_state.fields();
    // Called for a new rule as well, with an empty row, so the form always starts from a prefill.
    input.prefill = ActionRuleForm::initial(row);
    // The session stays alive with the loader and the check.
    const std::shared_ptr<const DbSession> session = m_state.m_env.sessions->value();
    const std::shared_ptr<const BuilderRepoMessages> messages = m_state.m_env.messages;
    input.fieldLoader = fieldLoader(session);
    // A separate copy for the check to own, since the input itself is handed to the dialog. QList
    // shares its data implicitly, so this costs little.
    const QList<EntityRow> tables = input.tables;
    input.check = [session, messages, tables](const ActionRuleResult& result) {
        return checkActionRule(BuilderSqlCheck(*session->db()->connection(), messages), tables, result);
    };
    return dialogs->askActionRule(input);
}

void BuilderRuleOps::createActionRule(const EntityRow& table) {
    const std::optional<ActionRuleResult> result = askActionRule(table, std::nullopt);
    if (!result) return;
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    const qint64 sortOrder = nextActionRuleSortOrder(m_state.actionRules());
    // One list serves both the check and the building of the steps, so the target table is looked
    // up among the same entities in both.
    const QList<EntityRow> tables = m_state.entities();
    if (!m_state.sqlAccepted([&](const BuilderSqlCheck& check) { return checkActionRule(check, tables, *result); }))
        return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            // The ids in use are read within the change, right before the write. The edit below
            // replaces a rule by passing its id to the same upsert, so a new rule must not receive
            // an id this table already has.
            QSet<QString> taken;
            for (const SqlRow& row : repo.listActionRules(table.entityKey))
                taken.insert(row.value(QStringLiteral("action_id")).toText());
            const QString id = newActionRuleId(result->event, QDateTime::currentMSecsSinceEpoch(), taken);
            const QString steps = ActionStepJson::buildActionRuleJson(*result, tables, repo, table);
            repo.upsertActionRule(table.entityKey, id, result->event, steps, std::nullopt, sortOrder);
        }))
        return;
    m_state.selectEntity(table.entityKey);
}

void BuilderRuleOps::editActionRule(const EntityRow& table, const ActionRuleRow& row) {
    const std::optional<ActionRuleResult> result = askActionRule(table, row);
    if (!result) return;
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    const QList<EntityRow> tables = m_state.entities();
    if (!m_state.sqlAccepted([&](const BuilderSqlCheck& check) { return checkActionRule(check, tables, *result); }))
        return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            const QString steps = ActionStepJson::buildActionRuleJson(*result, tables, repo, table);
            // The stored id is kept even when the dialog changed the event; a fresh id would leave
            // the old row beside the new one.
            repo.upsertActionRule(table.entityKey, row.actionId, result->event, steps, std::nullopt, row.sortOrder);
        }))
        return;
    m_state.selectEntity(table.entityKey);
}

void BuilderRuleOps::deleteActionRule(const EntityRow& table, const ActionRuleRow& row) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle || !dialogs) return;
    if (!dialogs->confirmDeleteActionRule()) return;
    // An action rule is addressed by entity key and action id together, where a validation rule
    // needs only its row id.
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) { repo.deleteActionRule(table.entityKey, row.actionId); }))
        return;
    m_state.selectEntity(table.entityKey);
}

}  // namespace builder

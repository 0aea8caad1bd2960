/*
 * Adds, edits and deletes form buttons by taking a dialog's answer through a SQL check into a
 * single change. Adding and editing share a path: ask collects what the dialog needs, store checks
 * the answer again and writes it, and then the page state is refreshed. The page state is held by
 * reference and supplies the database handle, the lists, the dialogs and the error display. A step
 * that yields nothing or false ends the operation before the refresh.
 */
#include "application/builder/builder_form_action_ops.h"

#include "application/actions/meta_action_step_executor.h"
#include "application/builder/action_step_reader.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/builder_rule_ops.h"
#include "application/builder/builder_rules_dialogs.h"
#include "application/builder/builder_sql_check.h"
#include "application/builder/field_path_tree.h"
#include "application/builder/form_sort_order.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <QDateTime>

#include <algorithm>

namespace builder {

namespace {

const QString kUpdateEvent = QStringLiteral("update");

// Turns the message of a SQL check into a refusal; no message means accepted and stays none.
std::optional<FormActionRefusal> sqlRefusal(const std::optional<QString>& message) {
    if (!message) return std::nullopt;
    return FormActionRefusal{FormActionRefusal::Kind::sql, *message};
}

}  // namespace

BuilderFormActionOps::BuilderFormActionOps(BuilderPageState& state) : m_state(state) {}

// Builds a BuilderSqlCheck for this one call and hands over to the overload below, so that the
// dialog and store apply the same rules.
std::optional<FormActionRefusal> BuilderFormActionOps::check(
    SqliteConnection& connection, const EntityRow& table, const QList<EntityRow>& tables,
    const FormActionResult& result, const std::shared_ptr<const BuilderRepoMessages>& messages) {
    return check(BuilderSqlCheck(connection, messages), table, tables, result);
}

// Stops at the first refusal. An updateField button is judged by its composed UPDATE alone;
// otherwise the order is table, field expressions, repeat count.
std::optional<FormActionRefusal> BuilderFormActionOps::check(const BuilderSqlCheck& sql, const EntityRow& table,
                                                             const QList<EntityRow>& tables,
                                                             const FormActionResult& result) {
    if (result.kind == FormActionKind::updateField)
        return sqlRefusal(sql.fillField(table.tableName, result.targetField, result.expression,
                                        FormActionCode::fillFieldCondition(table)));

    const QString key = result.createTable.value_or(QString());
    // An absent or empty key never counts as known, whatever the table list holds.
    const bool known = std::any_of(tables.cbegin(), tables.cend(),
                                   [&key](const EntityRow& e) { return !key.isEmpty() && e.entityKey == key; });
    if (!known) return FormActionRefusal{FormActionRefusal::Kind::unknownTable, {}};
    for (const auto& [field, expression] : result.fieldExpressions) {
        // A blank expression is passed over, not refused.
        if (expression.trimmed().isEmpty()) continue;
        if (auto refusal = sqlRefusal(sql.insertExpression(expression))) return refusal;
    }
    if (result.repeatCount && !result.repeatCount->trimmed().isEmpty()) {
        // Tells a literal from an expression: "5" converts and is compared with the limit here,
        // while "a + 1" leaves constant false. A literal within the limit still goes through the
        // SQL check below.
        bool constant = false;
        const qlonglong count = result.repeatCount->trimmed().toLongLong(&constant);
        if (constant && count > MetaActionStepExecutor::kMaxRepeatCount)
            return FormActionRefusal{FormActionRefusal::Kind::repeatTooLarge, {}};
        if (auto refusal = sqlRefusal(sql.insertExpression(*result.repeatCount))) return refusal;
    }
    return std::nullopt;
}

// Gives none when there are no dialogs, when the path nodes or the stored ids cannot be read, and
// when the user cancels, so callers stop without telling these apart. The prefill is taken by
// value because a missing target is filled in below.
std::optional<FormActionResult> BuilderFormActionOps::ask(BuilderRepoHandle& handle, const EntityRow& table,
                                                          FormActionForm prefill) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    if (!dialogs) return std::nullopt;
    FormActionDialogInput input;
    QSet<QString> taken;
    ComputedFieldMap computed;
    // This call also receives the map of computed fields, which the filter below reads, so it has
    // to come first.
    const std::optional<QList<PathNode>> nodes =
        BuilderRuleOps::dialogPathNodes(m_state, handle.repo(), table, true, &computed);
    if (!nodes) return std::nullopt;
    input.nodes = *nodes;
    input.fields = FieldPathTree::filterComputedFields(m_state.fields(), computed.value(table.entityKey));
    // Ids are gathered from rules and buttons alike, because store writes one id to both tables;
    // an id used in just one of them must also count as taken.
    try {
        for (const SqlRow& row : handle.repo().listActionRules(table.entityKey))
            taken.insert(row.value(QStringLiteral("action_id")).toText());
        for (const SqlRow& row : handle.repo().listFormActions(table.entityKey))
            taken.insert(row.value(QStringLiteral("action_id")).toText());
    } catch (...) {
        m_state.setError(errorText(std::current_exception()));
        return std::nullopt;
    }
    // Presets the first field that is not computed, and only when no target is given, so the
    // stored target of an edited button stays. The empty test guards front().
    if (!prefill.targetField && !input.fields.isEmpty()) prefill.targetField = input.fields.front().name;
    input.prefill = std::move(prefill);
    input.tables = m_state.entities();
    // The session stays alive with the loader and the check.
    const std::shared_ptr<const DbSession> session = m_state.m_env.sessions->value();
    const std::shared_ptr<const BuilderRepoMessages> messages = m_state.m_env.messages;
    input.fieldLoader = BuilderRuleOps::fieldLoader(session);
    // The generator holds its own copy of the taken ids, as they were when the dialog was
    // prepared, but reads the clock at each call.
    input.newActionId = [taken](const QString& label) {
        return FormActionCode::newActionId(label, QDateTime::currentMSecsSinceEpoch(), taken);
    };
    const QList<EntityRow> tables = m_state.entities();
    // The captures are copies, so the check does not depend on the locals of ask and judges
    // against the table list as it was when the dialog was prepared.
    input.check = [session, messages, table, tables](const FormActionResult& result) {
        return check(*session->db()->connection(), table, tables, result, messages);
    };
    return dialogs->askFormAction(input);
}

// Returns true only when the change went through; the callers refresh the page on true alone.
bool BuilderFormActionOps::store(BuilderRepoHandle& handle, const EntityRow& table, const FormActionResult& result,
                                 qint64 sortOrder) {
    const QList<EntityRow> tables = m_state.entities();
    // Only a refusal of kind sql carries a message, and only that kind stops the write here. The
    // other two kinds are mapped to none.
    if (!m_state.sqlAccepted([&](const BuilderSqlCheck& sql) -> std::optional<QString> {
            const std::optional<FormActionRefusal> refusal = check(sql, table, tables, result);
            if (refusal && refusal->kind == FormActionRefusal::Kind::sql) return refusal->message;
            return std::nullopt;
        }))
        return false;
    // The steps are built inside the change, with the repo it hands in, so that building them and
    // writing both rows belong to the same unit of work.
    return m_state.runChange(handle, [&](BuilderRepo& repo) {
        repo.upsertFormAction(table.entityKey, result.actionId, result.label, sortOrder, result.showInForm,
                              result.formWidth);
        const QString steps =
            result.kind == FormActionKind::updateField
                ? FormActionCode::fillFieldJson(table, result.targetField, result.expression)
                : ActionStepJson::buildCreateActionJson(result.fieldExpressions, result.repeatCount, repo, table,
                                                        tables, result.createTable.value_or(QString()));
        // Table key and action id must equal those of the button row above, since this pair is
        // what ties the steps to their button.
        repo.upsertActionRule(table.entityKey, result.actionId, kUpdateEvent, steps, std::nullopt, 0);
    });
}

void BuilderFormActionOps::addFormAction(const EntityRow& table) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    const std::optional<FormActionResult> result = ask(*handle, table, FormActionForm{});
    if (!result) return;
    // The sort order is worked out after the dialog has closed, from the page's current items and
    // buttons.
    if (!store(*handle, table, *result, nextFormSortOrder(m_state.formFieldItems(), m_state.formActions()))) return;
    m_state.reload();
}

// Rebuilds the dialog's form from the stored rules and the button row, then stores the answer
// under the button's old sort order, so that an edit does not move it.
void BuilderFormActionOps::editFormAction(const EntityRow& table, const FormActionRow& button) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    FormActionForm prefill;
    try {
        const SqlRows rows = handle->repo().listActionRules(table.entityKey);
        // Both readers run on the same rows, and each fills its own part of the prefill. Only a
        // found insert step sets the kind; otherwise the form's default kind stands.
        if (const std::optional<InsertActionInfo> insert =
                ActionStepReader::extractInsertActionInfo(rows, button.actionId)) {
            prefill.kind = FormActionKind::createRecord;
            prefill.createTable = insert->entityKey;
            prefill.fieldExpressions = insert->fieldExpressions;
            prefill.repeatCount = insert->repeatCount;
            // A stored count such as "3" switches repeating on; a missing or blank one leaves it
            // off.
            prefill.repeatOn = insert->repeatCount && !insert->repeatCount->trimmed().isEmpty();
        }
        if (const std::optional<TriggerInfo> fill = ActionStepReader::extractActionInfo(rows, button.actionId)) {
            prefill.targetField = fill->target;
            prefill.expression = fill->expression;
        }
    } catch (...) {
        // A failed read ends the edit before the dialog opens, so a half-filled form is never
        // offered for saving.
        m_state.setError(errorText(std::current_exception()));
        return;
    }
    prefill.label = button.label;
    // The row stores hidden while the form asks for shown, hence the negation.
    prefill.showInForm = !button.isHidden;
    prefill.formWidth = button.formWidth;
    prefill.actionId = button.actionId;
    const std::optional<FormActionResult> result = ask(*handle, table, prefill);
    if (!result) return;
    if (!store(*handle, table, *result, button.sortOrder)) return;
    m_state.selectEntity(table.entityKey);
}

// Needs both a handle and the dialogs, since nothing is deleted without a confirmation. The page
// is refreshed only after the change succeeded.
void BuilderFormActionOps::deleteFormAction(const EntityRow& table, const FormActionRow& button) {
    BuilderRulesDialogs* dialogs = m_state.m_env.rulesDialogs.get();
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle || !dialogs) return;
    if (!dialogs->confirmDeleteFormAction(button.label)) return;
    if (!m_state.runChange(*handle,
                           [&](BuilderRepo& repo) { repo.deleteFormAction(table.entityKey, button.actionId); }))
        return;
    m_state.selectEntity(table.entityKey);
}

}  // namespace builder

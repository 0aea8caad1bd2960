/*
 * Runs the rules attached to an entity, each a list of SQL steps, when an event concerns one of
 * its records. An entry point collects the matching rules, builds a context from the record's
 * values plus extra ones such as _id and _now_iso, and passes both to the loop that executes the
 * steps. Records a step inserts and a field it changes can start further rules through the same
 * entry points, so calls nest. _call counts the nesting and opens the transaction at the outermost
 * level, while a CascadeGuard handed down by reference remembers field changes already handled and
 * so ends loops.
 */
#include "application/actions/meta_action_runner.h"

#include "core/utils/date_helpers.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/meta_json.h"

#include <algorithm>

namespace {

const QString kId = QStringLiteral("_id");

// Stamped once per context, so the steps that share a context see the same time.
void stampNow(ActionContext& context) {
    context.insert(QStringLiteral("_now_iso"), nowIso());
    context.insert(QStringLiteral("_now_date"), formatStorageDate(DateTimeValue::nowLocal()));
}

// Keeps the kind of each id: an integer 7 and a text "a" become a JSON array of the number 7 and
// the string "a".
QString createdIdsJson(const QList<SqlValue>& ids) {
    MetaJson::Json array = MetaJson::Json::array();
    for (const SqlValue& id : ids) {
        if (id.isInteger())
            array.push_back(*id.asInteger());
        else if (id.isReal())
            array.push_back(*id.asReal());
        else if (id.isNull())
            array.push_back(nullptr);
        else
            array.push_back(MetaJson::toUtf8(id.toText()));
    }
    return MetaJson::encode(array);
}

// The sort is stable, so rules with equal sortOrder keep the order in which they were collected.
void sortByOrder(QList<ActionRule>& rules) {
    std::stable_sort(rules.begin(), rules.end(),
                     [](const ActionRule& a, const ActionRule& b) { return a.sortOrder < b.sortOrder; });
}

std::optional<QString> textOf(const SqlRow& row, const QString& name) {
    const SqlValue& v = row.value(name);
    if (v.isNull()) return std::nullopt;
    return v.toText();
}

}  // namespace

// The step executor calls back here to run an entity's delete rules, with the guard of the cascade
// it is working in. The callback holds this, so the runner must stay at one address while m_steps
// is in use.
MetaActionRunner::MetaActionRunner(EntityRepo& repo)
    : m_repo(repo), m_steps(repo, [this](const EntityMeta& entity, const SqlValue& id, const SqlRow& snapshot,
                                         CascadeGuard& guard) { runDeleteWithSnapshot(entity, id, snapshot, guard); }) {
}

void MetaActionRunner::_call(const std::function<void()>& body) {
    if (m_depth >= kMaxCascadeDepth)
        throw ActionDepthError(QStringLiteral("Actions started each other more than %1 levels deep; the chain was "
                                              "stopped and its changes undone")
                                   .arg(kMaxCascadeDepth));
    // The destructor lowers the count on an exception too. Otherwise a failed run would make the
    // next outermost call look nested, and it would start without a transaction.
    struct Level {
        int& depth;
        explicit Level(int& d) : depth(d) { ++depth; }
        ~Level() { --depth; }
    } level(m_depth);
    // Nested calls run inside the transaction opened at level 1, so an error that reaches the top
    // concerns the whole chain.
    if (m_depth == 1)
        withTransaction(m_repo.executor(), body);
    else
        body();
}

// Turns stored rows into rules. A row with a missing column, an unknown event or no readable step
// is skipped without an error, so one bad row does not stop the others.
QList<ActionRule> MetaActionRunner::rowsToRules(const SqlRows& rows, const std::optional<QString>& fieldName) {
    QList<ActionRule> rules;
    for (const SqlRow& row : rows) {
        const auto actionId = textOf(row, QStringLiteral("action_id"));
        const auto eventText = textOf(row, QStringLiteral("event"));
        const auto json = textOf(row, QStringLiteral("actions_json"));
        if (!actionId || !eventText || !json) continue;
        const auto event = actionEventFromString(*eventText);
        if (!event) continue;
        ActionRule rule;
        rule.actionId = *actionId;
        rule.event = *event;
        if (const auto doc = MetaJson::parse(*json); doc && doc->is_array())
            for (const auto& element : *doc)
                if (element.is_object())
                    if (auto step = ActionStep::fromJson(element)) rule.steps.append(std::move(*step));
        if (rule.steps.isEmpty()) continue;
        rule.fieldName = textOf(row, QStringLiteral("field_name"));
        // A rule without a field name fits whatever field was asked for; with no field asked for,
        // rows are not filtered by field.
        if (fieldName && rule.fieldName && *rule.fieldName != *fieldName) continue;
        const SqlValue& order = row.value(QStringLiteral("sort_order"));
        const auto number = order.toReal();
        // Converting NaN or infinity to an integer is undefined, so those count as 0, as a missing
        // number does. A fraction is cut: 2.9 becomes 2.
        rule.sortOrder = number && std::isfinite(*number) ? static_cast<qint64>(*number) : 0;
        rules.append(std::move(rule));
    }
    sortByOrder(rules);
    return rules;
}

// Rules held by the entity come first; the meta_action table is read only when none of them
// matches, and the two sources are not mixed.
QList<ActionRule> MetaActionRunner::rulesFor(ActionEvent event, const EntityMeta& entity,
                                             const std::optional<QString>& fieldName) {
    QList<ActionRule> rules;
    for (const ActionRule& rule : entity.actionRules)
        if (rule.event == event && (!rule.fieldName || rule.fieldName == fieldName)) rules.append(rule);
    sortByOrder(rules);
    if (!rules.isEmpty()) return rules;
    return rowsToRules(
        StoredTextBound::read(m_repo.executor(), QStringLiteral("meta_action"),
                              QStringLiteral("SELECT * FROM meta_action WHERE entity_key = ? AND event = ?"),
                              {entity.entityKey, storedName(event)}),
        fieldName);
}

void MetaActionRunner::run(ActionEvent event, const SqlValue& recordId, const EntityMeta& entity,
                           const ActionRunOptions& options) {
    _call([&] {
        const QList<ActionRule> rules = rulesFor(event, entity, options.fieldName);
        if (rules.isEmpty()) return;
        // Read inside the transaction, so the context includes what earlier steps of the same
        // chain wrote. A record that no longer exists ends the run quietly.
        const auto row = m_repo.getById(entity.entityKey, recordId);
        if (!row) return;
        ActionContext context = actionContextOf(*row);
        context.insert(kId, recordId);
        context.insert(QStringLiteral("_old"), options.oldValue);
        context.insert(QStringLiteral("_new"), options.newValue);
        stampNow(context);
        // Used when the caller brings no guard; a nested run shares its caller's, without which a
        // loop would end only at the depth limit.
        CascadeGuard fresh;
        _runRulesWithContext(rules, context, options.cascadeGuard ? *options.cascadeGuard : fresh);
    });
}

// Picks rules by id whatever their event, and puts no _old or _new in the context.
void MetaActionRunner::runActionId(const QString& actionId, const SqlValue& recordId, const EntityMeta& entity) {
    _call([&] {
        QList<ActionRule> rules;
        for (const ActionRule& rule : entity.actionRules)
            if (rule.actionId == actionId) rules.append(rule);
        if (rules.isEmpty())
            rules = rowsToRules(StoredTextBound::read(
                                    m_repo.executor(), QStringLiteral("meta_action"),
                                    QStringLiteral("SELECT * FROM meta_action WHERE entity_key = ? AND action_id = ?"),
                                    {entity.entityKey, actionId}),
                                std::nullopt);
        if (rules.isEmpty()) return;
        CascadeGuard guard;
        const auto row = m_repo.getById(entity.entityKey, recordId);
        if (!row) return;
        ActionContext context = actionContextOf(*row);
        context.insert(kId, recordId);
        stampNow(context);
        _runRulesWithContext(rules, context, guard);
    });
}

// Works on the row passed in and does not read the record, so the steps see the values exactly as
// given. The rules come from the table alone, not from the entity.
void MetaActionRunner::runFieldChangeWithContext(const SqlRow& row, const EntityMeta& entity) {
    _call([&] {
        CascadeGuard guard;
        const QList<ActionRule> rules = rowsToRules(
            StoredTextBound::read(m_repo.executor(), QStringLiteral("meta_action"),
                                  QStringLiteral("SELECT * FROM meta_action WHERE entity_key = ? AND event = ?"),
                                  {entity.entityKey, storedName(ActionEvent::FieldChange)}),
            std::nullopt);
        // The hash has no order of its own, so this list keeps the fields as first met in the
        // sorted rules. Rules for price, qty, price run as both price rules, then the qty rule.
        QStringList order;
        QHash<QString, QList<ActionRule>> groups;
        for (const ActionRule& rule : rules) {
            if (!rule.fieldName || rule.fieldName->isEmpty()) continue;
            if (!groups.contains(*rule.fieldName)) order.append(*rule.fieldName);
            groups[*rule.fieldName].append(rule);
        }
        for (const QString& field : order) {
            const SqlValue value = row.value(field);
            // A new context for each field keeps _created_id and the other results of one group
            // out of the next; the guard is shared by all groups.
            ActionContext context = actionContextOf(row);
            context.insert(QStringLiteral("_old"), value);
            context.insert(QStringLiteral("_new"), value);
            stampNow(context);
            _runRulesWithContext(groups.value(field), context, guard);
        }
    });
}

// Takes the values from the snapshot because run() would look the record up and do nothing if it
// were already deleted.
void MetaActionRunner::runDeleteWithSnapshot(const EntityMeta& entity, const SqlValue& id, const SqlRow& snapshot,
                                             CascadeGuard& guard) {
    _call([&] {
        const QList<ActionRule> rules = rulesFor(ActionEvent::Delete, entity, std::nullopt);
        if (rules.isEmpty()) return;
        ActionContext context = actionContextOf(snapshot);
        context.insert(kId, id);
        stampNow(context);
        _runRulesWithContext(rules, context, guard);
    });
}

// Changes the context as it goes: what one step creates is visible to the later steps and rules of
// the same call.
void MetaActionRunner::_runRulesWithContext(const QList<ActionRule>& rules, ActionContext& context,
                                            CascadeGuard& guard) {
    for (const ActionRule& rule : rules) {
        for (const ActionStep& step : rule.steps) {
            const QList<SqlValue> ids = m_steps.execStepSql(step, context, guard);
            if (!ids.isEmpty()) {
                // With ids 4 and 5, _created_id is 5 and the JSON list holds both. A step that
                // creates nothing leaves the values of an earlier step in place.
                context.insert(QStringLiteral("_created_id"), ids.last());
                context.insert(QStringLiteral("_created_ids_json"), createdIdsJson(ids));
            }
            if (step.insertEntity && !ids.isEmpty()) {
                const auto it = m_repo.registry().constFind(*step.insertEntity);
                if (it != m_repo.registry().constEnd()) {
                    for (const SqlValue& id : ids) {
                        if (id.isNull()) continue;
                        // The new record's create rules run before its field rules, so the field
                        // rules work on what the create rules left.
                        run(ActionEvent::Create, id, *it, {&guard, std::nullopt, {}, {}});
                        _runFieldActionsOnInsertedRecord(*it, id, guard);
                    }
                }
            }
            // Runs for each step, whether or not it inserted anything, and after the rules of the
            // inserted records are done.
            _cascadeFieldChange(step, context, guard);
        }
    }
}

// Asks the table alone; rules held by the entity do not add names here.
QStringList MetaActionRunner::fieldChangeActionFields(const EntityMeta& entity) {
    QStringList names;
    const SqlRows rows = StoredTextBound::read(
        m_repo.executor(), QStringLiteral("meta_action"),
        QStringLiteral("SELECT DISTINCT field_name FROM meta_action WHERE entity_key = ? AND event = ? AND "
                       "field_name IS NOT NULL"),
        {entity.entityKey, storedName(ActionEvent::FieldChange)});
    for (const SqlRow& row : rows) names.append(row.at(0).toText());
    return names;
}

// Treats each filled field of a new record as a change from null to its value. The row is read
// once, so the emptiness test and _new use the values from before the first of these field rules
// ran.
void MetaActionRunner::_runFieldActionsOnInsertedRecord(const EntityMeta& entity, const SqlValue& id,
                                                        CascadeGuard& guard) {
    const QStringList names = fieldChangeActionFields(entity);
    if (names.isEmpty()) return;
    const auto row = m_repo.getById(entity.entityKey, id);
    if (!row) return;
    for (const QString& name : names) {
        if (name.trimmed().isEmpty()) continue;
        const SqlValue value = row->value(name);
        if (isEmptyActionValue(value)) continue;
        // For a record 7 of an entity "order" and its field "total" the key is
        // order|7|total|insert. The last part keeps it apart from the key of a later cascade,
        // order|7|total, so the one does not block the other.
        const QString key = QStringList{entity.entityKey, id.toText(), name, QStringLiteral("insert")}.join('|');
        if (guard.contains(key)) continue;
        guard.insert(key);
        run(ActionEvent::FieldChange, id, entity, {&guard, name, SqlValue(), value});
    }
}

void MetaActionRunner::_cascadeFieldChange(const ActionStep& step, const ActionContext& context, CascadeGuard& guard) {
    // The try spans the whole loop, so a failure at one record also leaves the records after it
    // without a cascade, while those before it keep their results.
    try {
        std::optional<ActionSqlTarget> target;
        // The declared target counts only with all three parts present; otherwise the target is
        // worked out from the step's SQL.
        if (step.targetField && step.targetEntity && step.where)
            target = ActionSqlTarget{*step.targetEntity, step.targetField, *step.where};
        else
            target = MetaActionSql::inferTargetFromSql(step.sql, m_repo.registry());
        if (!target || !target->fieldName) return;
        QString field = *target->fieldName;
        // Drops a table prefix, so "t.total" becomes "total", the form in which rules name their
        // field.
        if (const qsizetype dot = field.lastIndexOf(QLatin1Char('.')); dot >= 0) field = field.mid(dot + 1);
        const auto it = m_repo.registry().constFind(target->entityKey);
        if (it == m_repo.registry().constEnd()) return;
        const EntityMeta& entity = *it;
        // The condition is evaluated after the step has run, so it selects the records that match
        // by then.
        for (const SqlValue& id : m_steps.selectIds(entity, target->where, context)) {
            const QString key = QStringList{entity.entityKey, id.toText(), field}.join('|');
            if (guard.contains(key)) continue;
            // Marked before the run, so the nested rules already see it. If a rule on one field
            // writes a second field and that field's rule writes the first, each is cascaded to
            // once for the record and the loop ends.
            guard.insert(key);
            // Its own savepoint: a failing cascade run is dropped, and so is
            // whatever it wrote before failing.
            withTransaction(m_repo.executor(), [&] {
                run(ActionEvent::FieldChange, id, entity, {&guard, field, SqlValue(), SqlValue()});
            });
        }
    } catch (const ActionDepthError&) {
        // The depth error must reach the outermost call; swallowed here, it would let the steps of
        // a runaway chain go on.
        throw;
    } catch (const std::exception&) {
        // Cascade failures end the cascade quietly; the steps go on.
    }
}

/*
 * Gathers what the edit dialog of one field needs, checks what the dialog returns and writes it
 * back, or deletes a field after a confirmation. An edit runs on one repo handle: loadInputs reads
 * the rows and path trees, the dialog calls checkResult while it is open, and save repeats that
 * check before its writes go through runChange. The inputs keep the field's old name and the
 * stored row ids, which save needs to address existing rows. The page state is shared by all of
 * this: it supplies entities, fields and the tree cache, receives error texts, and reloads the
 * table through selectEntity.
 */
#include "application/builder/builder_field_edit_ops.h"

#include "application/builder/action_step_json.h"
#include "application/builder/builder_sql_check.h"
#include "application/builder/field_path_tree.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <algorithm>

namespace builder {

namespace {

const QString kFieldChange = QStringLiteral("field_change");

QString columnText(const SqlRow& row, const char* column) { return row.value(QString::fromLatin1(column)).toText(); }

}  // namespace

BuilderFieldEditOps::BuilderFieldEditOps(BuilderPageState& page, std::shared_ptr<BuilderFieldEditDialogs> dialogs,
                                         std::function<void(const FieldRow&)> editLayoutItem)
    : m_page(page), m_dialogs(std::move(dialogs)), m_editLayoutItem(std::move(editLayoutItem)) {}

// Both callbacks hold the repo by reference, so the resolver must not outlive the handle that owns
// it. They take the table key as an argument because a target path can lead from the starting
// table into others, whose lookups and relations are then read by the same code.
TriggerTargetResolver BuilderFieldEditOps::resolver(BuilderRepo& repo, const QString& entityKey) const {
    return TriggerTargetResolver(
        m_page.entities(), entityKey,
        [&repo](const QString& key) {
            QHash<QString, QString> map;
            // Maps field name to lookup table. If a field name occurs twice, the later row
            // replaces the earlier one.
            for (const SqlRow& row : repo.listLookups(key))
                map.insert(columnText(row, "field_name"), columnText(row, "lookup_entity"));
            return map;
        },
        [&repo](const QString& key) {
            QList<RelationRow> list;
            for (const SqlRow& row : repo.listRelations(key)) list << RelationRow::fromRow(row);
            return list;
        });
}

// Reads everything the dialog shows except the formula tree, which is left as a callback. One
// failed read abandons the whole load with the page's error set, so the dialog never opens on
// half-read inputs, from which a save would delete or overwrite stored rows.
std::optional<EditFieldInputs> BuilderFieldEditOps::loadInputs(BuilderRepoHandle& handle, const FieldRow& field) {
    if (field.entityKey.isEmpty()) return std::nullopt;
    BuilderRepo& repo = handle.repo();
    // Declared outside the conditional so that the reference below stays valid for the whole
    // function when the page has no messages of its own.
    const BuilderRepoMessages fallback;
    const BuilderRepoMessages& messages = m_page.m_env.messages ? *m_page.m_env.messages : fallback;
    FieldPathTreeCache& trees = m_page.pathTrees();
    EditFieldInputs in;
    in.field = field;
    try {
        for (const LookupRow& lookup : m_page.lookups())
            if (lookup.fieldName == field.name) {
                in.lookup = lookup;
                break;
            }
        // Loaded once and handed to every tree below, so that they all agree on which fields are
        // computed.
        const ComputedFieldMap computed = trees.loadComputedFields(repo);
        const QString& key = field.entityKey;
        // Takes the options by value, so each call can add the computed map to its own copy, and
        // copies the result out of the cache's pointer into the inputs.
        const auto tree = [&](const QString& root, int depth, PathTreeOptions options) {
            options.computedByEntity = computed;
            return *trees.buildPathTree(messages, repo, root, depth, options);
        };
        // Runs later, when the dialog asks for it, so it captures the key and the computed map by
        // value and opens a handle of its own instead of holding references to this function's
        // locals. If the database is closed by then, or the read fails, the dialog gets an empty
        // list.
        in.formulaNodes = [this, key, computed] {
            const std::unique_ptr<BuilderRepoHandle> later = m_page.repoHandle();
            if (!later) return QList<PathNode>();
            const BuilderRepoMessages plain;
            const BuilderRepoMessages& texts = m_page.m_env.messages ? *m_page.m_env.messages : plain;
            PathTreeOptions options{std::nullopt, true, true, true};
            options.computedByEntity = computed;
            try {
                return m_page.pathTrees().buildPathTree(texts, later->repo(), key, 3, options)->nodes;
            } catch (...) {
                m_page.setError(errorText(std::current_exception()));
                return QList<PathNode>();
            }
        };
        in.formulaFields = FieldPathTree::filterComputedFields(m_page.fields(), computed.value(key));
        for (const SqlRow& row : repo.listFormulas(key))
            if (columnText(row, "field_name") == field.name) {
                // A null expression leaves computedFormula unset, but the row id is still kept, so
                // that save can update or delete this row.
                const SqlValue& expr = row.value(QStringLiteral("select_expr"));
                if (!expr.isNull()) in.computedFormula = expr.toText();
                in.formulaId = row.value(QStringLiteral("id")).toInteger();
                break;
            }
        // Without a lookup these trees stay empty, and the label test further down then lets no
        // relation filter pair through.
        if (in.lookup) {
            in.lookupTree = tree(in.lookup->lookupEntity, 3, {});
            in.lookupOwnTree = tree(in.lookup->lookupEntity, 0, {});
            in.baseFilter = LookupBaseFilter::readStored(in.lookup->baseFilter);
        }
        SqlRows cross;
        for (const SqlRow& row : repo.listCrossFilters(key))
            if (columnText(row, "field_b") == field.name) cross.push_back(row);
        // The row with the lowest id comes first, a missing id counting as 0, and equal ids keep
        // their read order. That first row supplies the join for the whole set: with ids 7 and 3,
        // the group_op of row 3 is used. Save writes one join to every pair, so the rows it stores
        // agree.
        std::stable_sort(cross.begin(), cross.end(), [](const SqlRow& a, const SqlRow& b) {
            return a.value(QStringLiteral("id")).toInteger().value_or(0) <
                   b.value(QStringLiteral("id")).toInteger().value_or(0);
        });
        // With no rows or a null group_op, the join keeps the default from CrossFilterSeeds.
        if (!cross.empty() && !cross.front().value(QStringLiteral("group_op")).isNull())
            in.crossFilter.join = columnText(cross.front(), "group_op");
        in.tableTree = tree(key, 3, {});
        in.tableOwnTree = tree(key, 0, {});
        in.triggerTree = tree(key, 3, {std::nullopt, true, true, false});
        // Pairs whose fields are gone from either tree are not shown, and
        // the next save drops them.
        for (const SqlRow& row : cross) {
            const SqlValue& source = row.value(QStringLiteral("field_a"));
            const SqlValue& target = row.value(QStringLiteral("a_field_in_b"));
            if (source.isNull() || target.isNull()) continue;
            if (!in.tableTree.labelsByPath.contains(source.toText())) continue;
            if (!in.lookupTree.labelsByPath.contains(target.toText())) continue;
            in.crossFilter.seeds << CrossFilterSeed{source.toText(), target.toText()};
        }
        in.triggers = FieldTriggers::extractTriggersFromRules(repo.listActionRules(key), field.name);
    } catch (...) {
        m_page.setError(errorText(std::current_exception()));
        return std::nullopt;
    }
    return in;
}

// Returns the first refusal found, in the order computed formula, default formula, triggers. It
// writes nothing, so the dialog may call it on each press of "Save".
std::optional<FieldSaveRefusal> BuilderFieldEditOps::checkResult(BuilderRepoHandle& handle,
                                                                 const EditFieldInputs& inputs,
                                                                 const EditFieldResult& result) {
    const std::shared_ptr<const DbSession> session = m_page.m_env.sessions->value();
    if (!session) return std::nullopt;
    const BuilderSqlCheck check(*session->db()->connection(), m_page.m_env.messages);
    const QString tableName = m_page.selectedEntity().value_or(EntityRow{}).tableName;
    // A blank formula is not checked, because save treats it as a request to remove the formula.
    // The trimmed text is checked since that is what gets stored.
    if (result.computedFormula && !result.computedFormula->trimmed().isEmpty())
        if (auto error = check.formula(result.computedFormula->trimmed(), tableName))
            return FieldSaveRefusal{std::nullopt, error};
    if (result.defaultExpr)
        if (auto error = check.insertExpression(*result.defaultExpr)) return FieldSaveRefusal{std::nullopt, error};
    TriggerTargetResolver targets = resolver(handle.repo(), inputs.field.entityKey);
    for (const TriggerRule& rule : result.triggers) {
        // Incomplete rules are passed over here and in save alike; this test is also what allows
        // targetField and expr to be dereferenced below.
        if (!rule.isComplete()) continue;
        const std::optional<TriggerTargetInfo> info = targets.resolveTriggerTarget(*rule.targetField);
        // Only the target is set here, with no error text, which is how the dialog can tell an
        // unresolved target from a refused statement.
        if (!info) return FieldSaveRefusal{rule.targetField, std::nullopt};
        if (auto error = check.fillField(info->tableName, info->column, *rule.expr, info->condition))
            return FieldSaveRefusal{rule.targetField, error};
    }
    return std::nullopt;
}

// Rewrites the field and what hangs on it inside one runChange call, so an exception in a late
// step also undoes the rename. Lookup, formula and trigger writes use the new name and therefore
// have to follow the rename.
bool BuilderFieldEditOps::save(BuilderRepoHandle& handle, const EditFieldInputs& inputs, const EditFieldResult& r) {
    // Asked again whatever called: a refused formula, default or trigger
    // stores nothing.
    if (const std::optional<FieldSaveRefusal> refusal = checkResult(handle, inputs, r); refusal && refusal->error) {
        m_page.setError(*refusal->error);
        return false;
    }
    const FieldRow& field = inputs.field;
    const QString& table = field.entityKey;
    const QString tableName = m_page.selectedEntity().value_or(EntityRow{}).tableName;
    const bool written = m_page.runChange(handle, [&](BuilderRepo& repo) {
        if (r.name != field.name) repo.renameField(table, tableName, field.id, field.name, r.name);
        BuilderFieldDefinition definition;
        definition.label = r.label;
        definition.type = r.type;
        definition.isNullable = r.nullable;
        definition.isReadonly = r.readonly;
        definition.isHidden = r.hidden;
        definition.width = r.width;
        // The dialog result has no action width, and none of its values is a sort order, so both
        // are carried over from the loaded row; otherwise the update would lose them.
        definition.actionWidth = field.actionWidth;
        definition.displayFormat = r.displayFormat;
        definition.uiRows = r.uiRows;
        definition.defaultValue = r.defaultValue;
        definition.defaultExpr = r.defaultExpr;
        repo.updateFieldDefinition(definition, field.id, field.sortOrder);
        if (inputs.lookup && r.lookupLabelFields) {
            BuilderLookupOptions options;
            options.baseFilter = LookupBaseFilter::storedJson(r.baseFilters, r.baseJoin);
            options.enableSearch = r.lookupEnableSearch;
            // Passing the loaded id ties the write to the existing lookup row rather than to a new
            // one.
            options.id = inputs.lookup->id;
            repo.saveLookup(inputs.lookup->entityKey, r.name, inputs.lookup->lookupEntity, *r.lookupLabelFields,
                            options);
        }
        // A formula with text is saved under the loaded row id, or as a new row when there was
        // none. A missing or blank one deletes the loaded row, and with neither there is nothing
        // to do.
        const std::optional<qint64>& formula = inputs.formulaId;
        if (r.computedFormula && !r.computedFormula->trimmed().isEmpty())
            repo.saveFormula(table, r.name, r.computedFormula->trimmed(), formula);
        else if (formula)
            repo.deleteFormula(*formula);
        if (inputs.lookup) {
            // Relation filters are replaced as a set: the old rows go first, then each complete
            // pair is inserted. A pair removed in the dialog thus disappears without any
            // comparison of old and new.
            repo.deleteCrossFilterForFieldB(table, r.name);
            // "id" stands in when the lookup's table is not among the page's entities.
            QString primaryKey = QStringLiteral("id");
            for (const EntityRow& entity : m_page.entities())
                if (entity.entityKey == inputs.lookup->lookupEntity) {
                    primaryKey = entity.primaryKey;
                    break;
                }
            for (const CrossFilterSeed& pair : r.crossFilters)
                if (pair.isComplete())
                    repo.insertCrossFilter(table, *pair.source, r.name, inputs.lookup->lookupEntity, primaryKey,
                                           *pair.target, r.crossJoin);
        }
        // Triggers are replaced in the same way, so rules dropped in the dialog leave no action
        // behind.
        repo.deleteFieldChangeActions(table, r.name);
        TriggerTargetResolver targets = resolver(repo, table);
        // Counts only the rules written and goes into both the action id and the order. Of three
        // rules with the second incomplete, the first gets 0 and the third gets 1, without a gap.
        qint64 number = 0;
        for (const TriggerRule& rule : r.triggers) {
            if (!rule.isComplete()) continue;
            const std::optional<TriggerTargetInfo> info = targets.resolveTriggerTarget(*rule.targetField);
            if (!info) continue;
            repo.upsertActionRule(table, FieldTriggers::actionId(r.name, *rule.targetField, number), kFieldChange,
                                  FieldTriggers::stepsJson(*info, *rule.targetField, *rule.expr), r.name, number);
            ++number;
        }
    });
    if (!written) return false;
    // Reloads the table only after a successful write, so the page shows the stored state,
    // including a new name.
    m_page.selectEntity(table);
    return true;
}

// A set `kind` marks a tab or divider, which has no field definition to load, so it is handed over
// before a handle is opened.
void BuilderFieldEditOps::editField(const FieldRow& field) {
    if (field.kind) {
        if (m_editLayoutItem) m_editLayoutItem(field);
        return;
    }
    const std::unique_ptr<BuilderRepoHandle> handle = m_page.repoHandle();
    if (!handle || !m_dialogs || !m_page.selectedEntityKey() || m_page.selectedEntityKey()->isEmpty()) return;
    const std::optional<EditFieldInputs> inputs = loadInputs(*handle, field);
    if (!inputs) return;
    // The check captures the handle and inputs by reference. That holds because askEditField
    // returns its answer directly, while both locals are still alive.
    const std::optional<EditFieldResult> result =
        m_dialogs->askEditField(*inputs, [&](const EditFieldResult& r) { return checkResult(*handle, *inputs, r); });
    if (!result) return;
    save(*handle, *inputs, *result);
}

void BuilderFieldEditOps::deleteField(const FieldRow& field) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_page.repoHandle();
    if (!handle || !m_dialogs) return;
    // Stays at its defaults for a tab or divider. For a real field it is read before the question
    // is asked, and a failed read ends the operation, so nobody confirms a deletion without
    // knowing its impact.
    BuilderFieldDeleteImpact impact;
    if (!field.kind) {
        try {
            impact = handle->repo().fieldDeleteImpact(field.entityKey, field.name);
        } catch (...) {
            m_page.setError(errorText(std::current_exception()));
            return;
        }
    }
    if (!m_dialogs->confirmDeleteField(field.label, impact)) return;
    if (!m_page.runChange(*handle, [&](BuilderRepo& repo) {
            // `id` means a layout item's id when `kind` is set and a field's id otherwise, so the
            // two deletions must not be swapped.
            if (field.kind)
                repo.deleteFormLayoutItem(field.id);
            else
                repo.deleteField(field.entityKey, field.name, field.id);
        }))
        return;
    m_page.selectEntity(field.entityKey);
}

}  // namespace builder

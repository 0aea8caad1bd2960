/*
 * Creates fields, calculated fields, tabs and dividers on the builder page and stores a new form
 * order. The creating operations share one course: take a repo handle, ask the dialog, work out
 * the next form position, write through runChange and select the table again to reload its lists.
 * createField is the entry point that sends other template kinds to their own operation, and
 * formulaInputs prepares the fields and path tree for both dialogs that offer formulas. A
 * cancelled dialog or a failed write returns before the reload, leaving the page's lists as they
 * were.
 */
#include "application/builder/builder_field_ops.h"

#include "application/builder/builder_page_state.h"
#include "application/builder/builder_sql_check.h"
#include "application/builder/field_path_tree.h"
#include "application/builder/form_sort_order.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <QHash>

#include <exception>

namespace builder {

namespace {

// The fallback is static so that the returned reference stays valid after the call. When messages
// are given, the reference lives only as long as the caller's shared pointer keeps them.
const BuilderRepoMessages& messagesOr(const std::shared_ptr<const BuilderRepoMessages>& messages) {
    static const BuilderRepoMessages english;
    return messages ? *messages : english;
}

}  // namespace

BuilderFieldOps::BuilderFieldOps(BuilderPageState& state) : m_state(state) {}

qint64 BuilderFieldOps::nextFormSortOrder() const {
    // The namespace qualifier is needed: inside the class the plain name finds this member, which
    // takes no arguments, and not the free function.
    return builder::nextFormSortOrder(m_state.formFieldItems(), m_state.formActions());
}

// Fills both output lists from one computed-field map, so the field list and the tree leave out
// the same computed fields. `nodes` is assigned before `fields`, so after a false return the
// outputs may be partly filled and must not be used.
bool BuilderFieldOps::formulaInputs(BuilderRepoHandle& handle, const EntityRow& entity, QList<FieldRow>& fields,
                                    QList<PathNode>& nodes) {
    try {
        FieldPathTreeCache& trees = m_state.pathTrees();
        const ComputedFieldMap computed = trees.loadComputedFields(handle.repo());
        PathTreeOptions options;
        options.computedByEntity = computed;
        options.excludeComputed = true;
        options.includeCollections = true;
        options.includeCollectionAggs = true;
        nodes =
            trees.buildPathTree(messagesOr(m_state.m_env.messages), handle.repo(), entity.entityKey, 3, options)->nodes;
        QList<FieldRow> own = m_state.fields();
        // The page's loaded list belongs to the selected table. For another table, or with no
        // selection, the fields are read from the repo instead, so that they match the tree built
        // above.
        if (m_state.selectedEntityKey() != entity.entityKey) {
            own.clear();
            for (const SqlRow& row : handle.repo().listFields(entity.entityKey)) own << FieldRow::fromRow(row);
        }
        fields = FieldPathTree::filterComputedFields(own, computed.value(entity.entityKey));
        return true;
    } catch (...) {
        m_state.setError(errorText(std::current_exception()));
        return false;
    }
}

// Only data templates get past the switch. The others return from it, and the formula and layout
// operations open their own handle and dialog.
void BuilderFieldOps::createField(const FieldTemplate& fieldTemplate) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::optional<EntityRow> entity = m_state.selectedEntity();
    if (!handle || !entity || entity->entityKey.isEmpty()) return;
    switch (fieldTemplate.kind) {
    case FieldTemplateKind::button: m_state.addFormAction(); return;
    case FieldTemplateKind::formula: createFormulaField(*entity); return;
    case FieldTemplateKind::layoutDivider:
    case FieldTemplateKind::layoutTab: createLayoutItem(*entity, fieldTemplate); return;
    case FieldTemplateKind::data: break;
    }
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!dialogs) return;
    NewFieldRequest request;
    request.fieldTemplate = fieldTemplate;
    if (!formulaInputs(*handle, *entity, request.fields, request.nodes)) return;
    const std::shared_ptr<const DbSession> session = m_state.m_env.sessions->value();
    const std::shared_ptr<const BuilderRepoMessages> messages = m_state.m_env.messages;
    // The session is captured as a shared pointer, so the database object stays alive as long as
    // the dialog keeps this check, whatever the page's current session becomes meanwhile.
    request.checkDefaultFormula = [session, messages](const QString& expression) {
        return BuilderSqlCheck(*session->db()->connection(), messages).insertExpression(expression);
    };
    const std::optional<NewFieldResult> result = dialogs->askNewField(request);
    if (!result) return;
    // The check in the request only serves the dialog, which may return without having called it,
    // so the formula is tested again before anything is written. A blank default formula skips the
    // test.
    if (result->defaultFormula && !result->defaultFormula->trimmed().isEmpty() &&
        !m_state.sqlAccepted(
            [&](const BuilderSqlCheck& check) { return check.insertExpression(*result->defaultFormula); }))
        return;
    // Taken after the dialog has closed, so the position comes from the lists as they are just
    // before the write.
    const qint64 sortOrder = nextFormSortOrder();
    BuilderNewFieldOptions options;
    options.width = result->width;
    options.displayFormat = result->displayFormat;
    options.uiRows = result->rows;
    options.defaultValue = result->defaultValue;
    options.defaultExpr = result->defaultFormula;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            // The form choice is inverted, because the repo takes a hidden flag. The `false` after
            // it is `true` for calculated fields, which are read-only.
            repo.createField(entity->entityKey, entity->tableName, result->name, result->label, fieldTemplate.type,
                             sortOrder, !result->showInForm, false, options);
        }))
        return;
    m_state.selectEntity(entity->entityKey);
}

void BuilderFieldOps::createLayoutItem(const EntityRow& entity, const FieldTemplate& fieldTemplate) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!handle || !dialogs) return;
    // Every kind other than layoutTab becomes a divider, so callers must pass only layout
    // templates.
    const QString kind =
        fieldTemplate.kind == FieldTemplateKind::layoutTab ? QStringLiteral("tab") : QStringLiteral("divider");
    // No label and not hidden: the dialog starts as for a new item, whereas editLayoutItem passes
    // the stored values.
    const std::optional<LayoutItemResult> result = dialogs->askLayoutItem(kind, std::nullopt, false);
    if (!result) return;
    const qint64 sortOrder = nextFormSortOrder();
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            repo.createFormLayoutItem(entity.entityKey, result->kind, result->label, sortOrder, result->isHidden);
        }))
        return;
    m_state.selectEntity(entity.entityKey);
}

void BuilderFieldOps::editLayoutItem(const FieldRow& row) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    // A row without `kind` is an ordinary field. Its id belongs to a field and must not reach the
    // layout update below.
    if (!handle || !dialogs || !row.kind) return;
    const std::optional<LayoutItemResult> result = dialogs->askLayoutItem(*row.kind, row.label, row.isHidden);
    if (!result) return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            // The row's own sortOrder is written back, so editing a tab or divider does not move
            // it in the form.
            repo.updateFormLayoutItem({result->kind, result->label, result->isHidden}, row.id, row.sortOrder);
        }))
        return;
    m_state.selectEntity(row.entityKey);
}

void BuilderFieldOps::createFormulaField(const EntityRow& entity) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!handle || !dialogs) return;
    NewFormulaRequest request;
    // On failure the page's error is already set, so the dialog is simply not opened.
    if (!formulaInputs(*handle, entity, request.fields, request.nodes)) return;
    const std::shared_ptr<const DbSession> session = m_state.m_env.sessions->value();
    const std::shared_ptr<const BuilderRepoMessages> messages = m_state.m_env.messages;
    const QString tableName = entity.tableName;
    // Captures the table name by value along with the session, because the formula is checked
    // against that table and the callback must not depend on this function's references.
    request.checkFormula = [session, messages, tableName](const QString& expression) {
        return BuilderSqlCheck(*session->db()->connection(), messages).formula(expression, tableName);
    };
    const std::optional<NewFormulaResult> result = dialogs->askNewFormula(request);
    if (!result) return;
    // Tested once more after the dialog, as for default formulas, so a refused expression creates
    // neither the field nor its formula.
    if (!m_state.sqlAccepted([&](const BuilderSqlCheck& check) { return check.formula(result->expr, tableName); }))
        return;
    const qint64 sortOrder = nextFormSortOrder();
    BuilderNewFieldOptions options;
    // The value is calculated from the formula, so the table itself gets no column for it.
    options.createColumn = false;
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            // Field and formula are written in the same unit of work. In two separate ones, a
            // failure in between would leave a calculated field with no formula.
            repo.createField(entity.entityKey, entity.tableName, result->name, result->label, result->type, sortOrder,
                             !result->showInForm, true, options);
            repo.saveFormula(entity.entityKey, result->name, result->expr);
        }))
        return;
    m_state.selectEntity(entity.entityKey);
}

// Positions are rewritten for the whole list, not just the moved entry, which also removes gaps
// and duplicates. Equal or out-of-range indexes change nothing.
void BuilderFieldOps::reorderFormItems(const QList<FormItem>& items, int oldIndex, int newIndex) {
    if (oldIndex == newIndex) return;
    if (oldIndex < 0 || oldIndex >= items.size() || newIndex < 0 || newIndex >= items.size()) return;
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    if (!handle) return;
    QList<FormItem> moved = items;
    // The entry is taken out and put back at its final index. Moving 0 to 2 in A, B, C gives B, C,
    // A, stored as positions 0, 1, 2.
    moved.move(oldIndex, newIndex);
    // Indexed by relation id because the form items carry the relation and not its placement row.
    QHash<qint64, RelationPlacementRow> placements;
    for (const RelationPlacementRow& place : m_state.formRelationItems()) placements.insert(place.relationId, place);
    if (!m_state.runChange(*handle, [&](BuilderRepo& repo) {
            for (qsizetype i = 0; i < moved.size(); ++i) {
                const FormItem& item = moved[i];
                switch (item.kind) {
                case FormItemKind::field:
                    // Tabs and dividers travel as field items too, but their ids are layout item
                    // ids. Using the wrong update could move an unrelated row that happens to have
                    // the same number.
                    if (item.field->kind)
                        repo.updateFormLayoutItemSortOrder(item.field->id, i);
                    else
                        repo.updateFieldSortOrder(item.field->id, i);
                    break;
                case FormItemKind::action:
                    repo.updateFormActionSort(item.action->actionId, item.action->entityKey, i);
                    break;
                case FormItemKind::relation: {
                    const auto place = placements.constFind(item.relation->id);
                    // Only a placement that is not implicit and has a positive id counts as a
                    // stored row. Otherwise no id is passed, and the collection gets its first
                    // stored placement here.
                    const bool stored = place != placements.cend() && !place->isImplicit && place->id > 0;
                    // The hidden flag is carried over, even from an implicit placement, so that
                    // reordering does not bring a hidden collection back into view. Without a
                    // placement the collection is written as visible.
                    const bool hidden = place != placements.cend() && place->isHidden;
                    repo.upsertFormRelationItem(item.relation->entityKey,
                                                stored ? std::optional<qint64>(place->id) : std::nullopt,
                                                item.relation->id, i, hidden);
                    break;
                }
                }
            }
        }))
        return;
    if (m_state.selectedEntityKey()) m_state.selectEntity(*m_state.selectedEntityKey());
}

// Defined here so that the page state's header need not know BuilderFieldOps. The temporary object
// is enough, since the class holds nothing but a reference to the state.
void BuilderPageState::editLayoutItem(const FieldRow& row) { BuilderFieldOps(*this).editLayoutItem(row); }

}  // namespace builder

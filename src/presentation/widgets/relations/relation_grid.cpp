/*
 * Shows the children of one parent record in a grid and keeps them current as the record view
 * changes. Rows arrive in two ways: load reads them all under the stored preset, and applyPlan
 * patches just the rows and labels that a save touched. followState chooses between them. Both are
 * coroutines that take a number from m_sequence, and a result is shown only if its number is still
 * the newest. m_rowsCurrent tells whether the grid holds the result of the newest read, which a
 * patch needs as its base.
 */
#include "presentation/widgets/relations/relation_grid.h"

#include "application/relations/relation_scope_key.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/error_text.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/grid/entity_grid.h"
#include "presentation/widgets/grid/record_table_model.h"
#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kGridHeight = 220;

// The read of a relation's children under `preset`.
RelationRowsReader::Request rowsRequest(const CollectionRelationMeta& relation, const ViewPreset& preset,
                                        std::optional<SqlValue> parentValue) {
    // Shared by the full read and the patch read, so that both select children by the same
    // relation, preset and parent value. checkedKeys is left to load, which fills it in.
    RelationRowsReader::Request request;
    request.childEntityKey = relation.childEntity;
    request.foreignKey = relation.foreignKeyInChild;
    request.extraFilter = relation.extraFilter;
    request.via = relation.via;
    request.preset = preset;
    request.parentValue = std::move(parentValue);
    return request;
}

}  // namespace

RelationGrid::RelationGrid(RelationsHost& controller, QString parentEntityKey, CollectionRelationMeta relation,
                           SqlValue parentKey, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_parentEntityKey(std::move(parentEntityKey)),
      m_relation(std::move(relation)), m_parentKey(std::move(parentKey)),
      m_scopeKey(relationScopeKey(m_parentEntityKey, m_relation)) {
    setObjectName(QStringLiteral("relationGrid"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("relationGridProgress"));
    // A range of 0 to 0 makes Qt show a busy bar without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(4);
    column->addWidget(m_progress);
    m_grid = new EntityGrid(this);
    m_grid->setFixedHeight(kGridHeight);
    m_grid->setCompact(false);
    m_grid->setLoading(false);
    m_grid->setSelectedId(std::nullopt);
    // Hidden until load has a preset to show; the progress bar stands in until then.
    m_grid->hide();
    new ScrollBoundaryHandoff(m_grid->view());
    column->addWidget(m_grid);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("relationGridError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = m_error->palette();
    palette.setColor(QPalette::WindowText, QColor(0xC6, 0x28, 0x28));
    m_error->setPalette(palette);
    m_error->hide();
    column->addWidget(m_error);

    const EntityMeta* child = childMeta();
    const bool linkKnown = !m_relation.via || m_controller.registry().contains(m_relation.via->viaEntity);
    if (!child || !linkKnown) {
        // Without its child or link entity the relation has no grid.
        m_progress->hide();
        return;
    }
    m_grid->setEntityMeta(*child);
    m_grid->setOnRowTap(
        [this](const SqlValue& id) { startReported(this, m_controller.openRelated(m_relation.childEntity, id)); });
    m_grid->setOnPresetChanged([this](const ViewPreset& preset) { changePreset(preset); });

    const RelationsHost::RecordView state = m_controller.recordView();
    // The seen values are set before following the view, so that a notice of this same state
    // returns early in followState and does not start a second load.
    m_seenRelationsRefresh = state.relationsRefresh;
    m_seenParentValue = parentValue(state);
    m_controller.followRecordView(this, [this](const RelationsHost::RecordView& view) { followState(view); });
    // Dropping the Task does not stop the coroutine; it goes on by itself and checks through a
    // QPointer whether the grid still exists.
    QCoro::Task<> first = load();
    Q_UNUSED(first);
}

RelationGrid::~RelationGrid() = default;

const RecordRows& RelationGrid::rows() const { return m_grid->recordModel()->rows(); }

const EntityMeta* RelationGrid::childMeta() const {
    const MetaRegistry& registry = m_controller.registry();
    const auto it = registry.constFind(m_relation.childEntity);
    return it == registry.constEnd() ? nullptr : &it.value();
}

// Without a parent field the record's own key links the children. With one but no open record the
// result holds an SQL null; it is not an empty optional.
std::optional<SqlValue> RelationGrid::parentValue(const RelationsHost::RecordView& state) const {
    if (!m_relation.parentField) return m_parentKey;
    if (!state.detailRecord) return SqlValue();
    return state.detailRecord->value(*m_relation.parentField);
}

void RelationGrid::bumpLocalRefresh() {
    ++m_localRefresh;
    reload();
}

void RelationGrid::reload() {
    if (!childMeta()) return;
    QCoro::Task<> task = load();
    Q_UNUSED(task);
}

// Decides how much to read after a change of the record view. Without a new refresh number or
// parent value nothing is read. A patch is possible only when the number rose by exactly one and
// the writes of that save are known: from 4 to 5 with writes marked 5 can be patched, while from 4
// to 6 the writes of step 5 are missing, so everything is read again.
void RelationGrid::followState(const RelationsHost::RecordView& state) {
    // Another record: the owner replaces this grid.
    if (!state.selectedId || !m_controller.sameRecord(*state.selectedId, m_parentKey)) return;
    // A parent field is read from the open record: wait while it loads.
    if (m_relation.parentField && !state.detailRecord) return;
    const std::optional<SqlValue> value = parentValue(state);
    const bool parentChanged = value != m_seenParentValue;
    if (state.relationsRefresh == m_seenRelationsRefresh && !parentChanged) return;
    const bool oneStep = state.relationsRefresh == m_seenRelationsRefresh + 1;
    // Recorded before any read starts, so that the same state reported again is not handled twice.
    m_seenRelationsRefresh = state.relationsRefresh;
    m_seenParentValue = value;
    const bool writesKnown =
        oneStep && state.lastSaveWrites && state.lastSaveWrites->relationsRefresh == state.relationsRefresh;
    // While a load is running or after one failed, the rows are no base for a patch. Starting
    // applyPlan would also take a newer number and so discard the result of the running load.
    if (parentChanged || !writesKnown || !m_rowsCurrent || !m_preset) {
        reload();
        return;
    }
    RelationRefreshPlan::Inputs inputs;
    // The snapshot is held in a local because inputs.registry is a bare pointer that must stay
    // valid through decide.
    const std::shared_ptr<const MetaRegistry> registry = m_controller.registrySnapshot();
    inputs.registry = registry.get();
    inputs.childEntityKey = m_relation.childEntity;
    inputs.via = m_relation.via;
    inputs.extraFilter = m_relation.extraFilter;
    inputs.preset = *m_preset;
    inputs.rowidKeyed = m_rowidKeyed;
    RelationRefreshPlan plan = RelationRefreshPlan::decide(inputs, state.lastSaveWrites->report);
    switch (plan.kind) {
    case RelationRefreshPlan::Kind::none: return;
    case RelationRefreshPlan::Kind::reload: reload(); return;
    case RelationRefreshPlan::Kind::patch: {
        QCoro::Task<> task = applyPlan(std::move(plan));
        Q_UNUSED(task);
        return;
    }
    }
}

void RelationGrid::showError(const QString& text) {
    m_progress->hide();
    m_error->setText(text);
    m_error->show();
}

void RelationGrid::changePreset(const ViewPreset& preset) {
    try {
        // The preset as the controller returns it is kept, not the one passed in. If storing
        // throws, m_preset and the rows stay as they were and the message is shown.
        const ViewPreset stored = m_controller.storePreset(preset);
        m_preset = stored;
        if (const EntityMeta* child = childMeta()) m_grid->setPreset(m_controller.presetForGrid(*child, stored));
        reload();
    } catch (const std::exception& error) {
        showError(errorText(error));
    }
}

// Reads the preset anew, then all rows. Of two overlapping loads numbered 3 and 4, only 4 may fill
// the grid or show an error, even if 3 returns last; 3 still counts as finished and emits
// loadFinished.
QCoro::Task<> RelationGrid::load() {
    const int sequence = ++m_sequence;
    // Cleared before the read and set again only on success, so a failed load makes the next
    // change a full reload.
    m_rowsCurrent = false;
    QPointer<RelationGrid> self(this);
    const EntityMeta* found = childMeta();
    if (!found) co_return;
    // A copy, because `found` points into the controller's registry and must not be relied on
    // after the co_await.
    const EntityMeta child = *found;
    try {
        m_preset =
            m_controller.scopedPreset(m_scopeKey, child, m_relation.fixedPreset.columns, m_relation.fixedPreset.totals);
    } catch (const std::exception& error) {
        ++m_finished;
        if (sequence == m_sequence) showError(errorText(error));
        emit loadFinished();
        co_return;
    }
    m_grid->setPreset(m_controller.presetForGrid(child, *m_preset));
    // The columns appear as soon as the preset is known, before the rows have arrived.
    m_progress->hide();
    m_grid->show();

    RelationRowsReader::Request request = rowsRequest(m_relation, *m_preset, parentValue(m_controller.recordView()));
    // Keys found by earlier reads go along with the request, and those the result reports are
    // added to the set below.
    request.checkedKeys = m_checkedKeys;
    RelationRowsReader::Result result;
    std::optional<QString> failure;
    try {
        QCoro::Task<RelationRowsReader::Result> read = m_controller.readRelationRows(std::move(request));
        result = co_await std::move(read);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // The grid may have been destroyed during the wait, so no member may be touched before this
    // check.
    if (!self) co_return;
    ++m_finished;
    if (sequence == m_sequence) {
        if (failure) {
            showError(*failure);
        } else {
            m_checkedKeys += result.checkedKeys;
            // Passed to RelationRefreshPlan through followState, which is why it is gathered over
            // all successful loads.
            m_rowidKeyed += result.rowidKeyed;
            m_grid->recordModel()->refreshRows(std::move(result.rows), child.primaryKey);
            m_rowsCurrent = true;
            m_error->hide();
        }
    }
    emit loadFinished();
}

// Reads back only the rows and labels named by the plan and works them into the rows shown. It
// takes a number from the same sequence as load, so a later load or patch makes this one's result
// void. On failure m_rowsCurrent stays false and the next change reads everything.
QCoro::Task<> RelationGrid::applyPlan(RelationRefreshPlan plan) {
    const int sequence = ++m_sequence;
    m_rowsCurrent = false;
    QPointer<RelationGrid> self(this);
    const EntityMeta* found = childMeta();
    if (!found || !m_preset) co_return;
    const EntityMeta child = *found;
    const RelationRowsReader::Request request =
        rowsRequest(m_relation, *m_preset, parentValue(m_controller.recordView()));
    const QSet<qint64> childKeys = plan.childKeys;
    const QHash<QString, QSet<qint64>> labelKeys = plan.labelKeys;
    RelationRowsReader::Changes changes;
    std::optional<QString> failure;
    try {
        QCoro::Task<RelationRowsReader::Changes> read = m_controller.readRelationChanges(request, childKeys, labelKeys);
        changes = co_await std::move(read);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) co_return;
    ++m_finished;
    if (sequence != m_sequence) {
        emit loadFinished();
        co_return;
    }
    if (failure) {
        showError(*failure);
        emit loadFinished();
        co_return;
    }
    RecordTableModel* model = m_grid->recordModel();
    const QString& key = child.primaryKey;
    bool added = false;
    QList<SqlValue> dropped;
    // Each written key is looked up in what was read back. A key with a row is patched in place; a
    // key without one no longer belongs to this relation and is dropped.
    for (const qint64 changed : childKeys) {
        const SqlValue id(changed);
        const auto row = changes.rows.constFind(changed);
        if (row != changes.rows.constEnd()) {
            // patchRow returns false for a row the grid does not hold yet. Its place depends on
            // the full read, so it is only noted here.
            if (!model->patchRow(key, id, row.value(), changes.labels)) added = true;
        } else {
            dropped << id;
        }
    }
    // Taken after the patches, so that the rows rebuilt below already contain the new values.
    RecordRows rows = model->rows();
    bool reshaped = false;
    for (const SqlValue& id : dropped) {
        // The position is looked up anew for each key, since every removal shifts the rows after
        // it. A key that was not in the grid is passed over.
        if (const std::optional<qsizetype> at = rows.findRow(key, id)) {
            rows = rows.without(*at);
            reshaped = true;
        }
    }
    RecordRows::ColumnLabels relabelled;
    for (auto it = labelKeys.constBegin(); it != labelKeys.constEnd(); ++it) {
        const std::shared_ptr<const SqlValueMap> fresh = changes.labels.value(it.key());
        if (!fresh) continue;
        // The known labels are copied and the fresh ones laid over them, because the read covers
        // only the changed keys. Known 1 "Ann" and 2 "Bob" with fresh 2 "Rob" give 1 "Ann" and 2
        // "Rob"; the fresh map alone would lose "Ann".
        SqlValueMap merged;
        if (const std::shared_ptr<const SqlValueMap> known = rows.labelsOf(it.key())) merged = *known;
        for (const auto& [label, text] : *fresh) merged.insert_or_assign(label, text);
        relabelled.insert(it.key(), std::make_shared<const SqlValueMap>(std::move(merged)));
    }
    if (!relabelled.isEmpty()) {
        rows = rows.withLabels(relabelled);
        reshaped = true;
    }
    // Patches have already reached the model, so it is given new rows only after a removal or a
    // change of labels.
    if (reshaped) model->refreshRows(std::move(rows), key);
    m_rowsCurrent = true;
    m_error->hide();
    emit loadFinished();
    // A row that joined the grid is placed by a full read.
    if (added) reload();
}

/*
 * Derives new states of the entity browser from old ones and brings a grid model up to them.
 * copyWith makes the next state from a set of changes, and a saved record can travel with it as a
 * RowPatch. followStateRows asks patchFrom whether that patch covers exactly the step from the
 * shown rows to the state's rows, and otherwise gives the model the whole row set. The dataRefresh
 * counter held by the caller is what links the two between calls.
 */
#include "presentation/features/entity_browser/entity_browser_state.h"

#include "presentation/widgets/grid/record_table_model.h"

ViewPreset EntityBrowserState::placeholderPreset() { return ViewPreset(-1, QString(), QStringLiteral("Loading"), {}); }

EntityBrowserState EntityBrowserState::copyWith(const Changes& c) const {
    EntityBrowserState s = *this;
    if (c.activeEntity) s.activeEntity = *c.activeEntity;
    if (c.activePreset) s.activePreset = *c.activePreset;
    if (c.rows) s.rows = *c.rows;
    if (c.loadingRows) s.loadingRows = *c.loadingRows;
    if (c.selectedId) s.selectedId = *c.selectedId;
    if (c.detailRecord) s.detailRecord = *c.detailRecord;
    if (c.loadingDetail) s.loadingDetail = *c.loadingDetail;
    if (c.searchText) s.searchText = *c.searchText;
    if (c.draftRecord) s.draftRecord = *c.draftRecord;
    if (c.relationsRefresh) s.relationsRefresh = *c.relationsRefresh;
    if (c.formRefresh) s.formRefresh = *c.formRefresh;
    if (c.dataRefresh) s.dataRefresh = *c.dataRefresh;
    if (c.viewedElsewhere) s.viewedElsewhere = *c.viewedElsewhere;
    if (c.editedElsewhere) s.editedElsewhere = *c.editedElsewhere;
    if (c.writesPaused) s.writesPaused = *c.writesPaused;
    if (c.navStack) s.navStack = *c.navStack;
    // A patch not replaced here is carried into later states; patchFrom ignores it once
    // dataRefresh has moved on.
    if (c.rowPatch) s.rowPatch = *c.rowPatch;
    if (c.lastSaveWrites) s.lastSaveWrites = *c.lastSaveWrites;
    if (c.rowsEntity) s.rowsEntity = *c.rowsEntity;
    if (c.rowsGeneration) s.rowsGeneration = *c.rowsGeneration;
    if (c.readGeneration) s.readGeneration = *c.readGeneration;
    return s;
}

const RowPatch* EntityBrowserState::patchFrom(int shownDataRefresh) const {
    // A patch from 4 to 5 serves only a view showing 4 in a state at 5. A view still at 3 lacks
    // the step to 4 and gets null.
    if (!rowPatch || rowPatch->dataRefresh != dataRefresh || rowPatch->baseDataRefresh != shownDataRefresh)
        return nullptr;
    // The state keeps ownership, so the pointer must not outlive the last holder of the patch.
    return rowPatch.get();
}

void followStateRows(RecordTableModel& model, const EntityBrowserState& state, int& shownDataRefresh,
                     const QString& keyColumn) {
    // Returning without touching the counter lets a later call, once the rows are current, still
    // see the difference.
    if (!state.rowsCurrent() || state.dataRefresh == shownDataRefresh) return;
    if (const RowPatch* patch = state.patchFrom(shownDataRefresh)) {
        model.patchRow(patch->keyColumn, patch->id, patch->values, patch->labels);
    } else {
        model.refreshRows(state.rows, keyColumn);
    }
    shownDataRefresh = state.dataRefresh;
}

/*
 * Chooses the preset a table opens with and remembers the user's choices, using the preset store
 * for presets and the UI state store for the last preset, search text and selection. Presets
 * opened, activated or stored for a table pass through gridPreset, which drops settings the table
 * can no longer show; scoped presets go to the store as given.
 */
#include "application/presets/table_view_choices.h"

#include "application/presets/preset_service.h"

#include "data/repositories/entity_repo_query_builder.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/shared_prefs_ui_state_repo.h"

TableViewChoices::Opened TableViewChoices::open(const EntityMeta& meta) {
    // The preset store answers at once (a few rows on the main connection),
    // so the in-memory base preset stands in only where it has nothing:
    // never, with a working store.
    const ViewPreset base = m_presets->getOrCreateBasePreset(meta);
    const EntityUiState ui = m_uiState->get(meta.entityKey);
    // The remembered preset is made active before the active one is read, so the next line returns
    // it if the store accepts the id.
    if (ui.lastPresetId) m_presets->setActivePreset(meta, *ui.lastPresetId);
    ViewPreset preset = m_presets->getActivePreset(meta);
    if (preset.id() < 0) preset = base;
    return Opened{fitted(meta, std::move(preset)), ui.searchText.value_or(QString()), ui.selectedId};
}

// Sets the choice in both stores: the preset store for now, the UI state for the next open().
ViewPreset TableViewChoices::activate(const EntityMeta& meta, qint64 presetId) {
    m_presets->setActivePreset(meta, presetId);
    m_uiState->setLastPresetId(meta.entityKey, presetId);
    return fitted(meta, m_presets->getActivePreset(meta));
}

ViewPreset TableViewChoices::store(const EntityMeta& meta, const ViewPreset& preset, qint64 shownId) {
    const ViewPreset grid = gridPreset(meta, preset);
    m_presets->updatePreset(grid);
    // Saving the preset already shown leaves the active choice alone; saving another one switches
    // to it in both stores, as activate() does.
    if (grid.id() != shownId) {
        m_presets->setActivePreset(meta, grid.id());
        m_uiState->setLastPresetId(meta.entityKey, grid.id());
    }
    return m_presets->getActivePreset(meta);
}

PresetService TableViewChoices::presets() const { return PresetService(*m_presets); }

void TableViewChoices::rememberSearch(const QString& entityKey, const QString& text) {
    m_uiState->setSearchText(entityKey, text);
}

void TableViewChoices::rememberSelection(const QString& entityKey, const QVariant& id) {
    m_uiState->setSelectedId(entityKey, id);
}

ViewPreset TableViewChoices::scopedPreset(const QString& scopeKey, const EntityMeta& child, const QStringList& columns,
                                          const QStringList& totals) {
    return m_presets->getOrCreateScopedPreset(scopeKey, child, columns, totals);
}

// Unlike store(), this neither fits the preset to the table nor touches the active preset.
ViewPreset TableViewChoices::storeScoped(const ViewPreset& preset) { return m_presets->updatePreset(preset); }

void TableViewChoices::resetScoped(const QString& scopeKey) { m_presets->resetScopedPreset(scopeKey); }

// Writes to the store only when fitting changed something, so opening an up-to-date preset costs
// no update.
ViewPreset TableViewChoices::fitted(const EntityMeta& meta, ViewPreset preset) {
    const ViewPreset grid = gridPreset(meta, preset);
    if (!sameRules(preset, grid)) preset = m_presets->updatePreset(grid);
    return preset;
}

// Columns are settled first, because filters, grouping, sort and widths are kept only for columns
// that remain. Columns a, b, a, gone, with gone no longer a field, become a, b; a filter or width
// on gone is dropped with it.
ViewPreset TableViewChoices::gridPreset(const EntityMeta& meta, const ViewPreset& preset) {
    QStringList columns;
    for (const QString& c : EntityRepoQueryBuilder::orderedUnique(preset.columns())) {
        if (meta.hasField(c)) columns.append(c);
    }
    // The grid must have at least one column, so the key field stands in when none is left.
    if (columns.isEmpty()) columns.append(meta.keyField);
    const auto shown = [&](const QString& name) { return columns.contains(name) && meta.hasField(name); };

    QList<PresetFilter> filters;
    for (const PresetFilter& f : preset.filters()) {
        if (shown(f.field)) filters.append(f);
    }
    QStringList groupBy;
    for (const QString& g : preset.groupBy()) {
        if (shown(g)) groupBy.append(g);
    }
    std::optional<SortSpec> sort;
    if (preset.sort() && shown(preset.sort()->field)) sort = preset.sort();
    QMap<QString, double> widths;
    for (auto it = preset.widths().constBegin(); it != preset.widths().constEnd(); ++it) {
        if (columns.contains(it.key())) widths.insert(it.key(), it.value());
    }
    ViewPreset::Changes changes;
    changes.columns = columns;
    changes.filters = filters;
    changes.groupBy = groupBy;
    changes.sort = sort;
    changes.widths = widths;
    return preset.copyWith(changes);
}

// Compares the five settings that gridPreset can change. If it comes to change another one, that
// must be compared here too, or fitted() would not store the result.
bool TableViewChoices::sameRules(const ViewPreset& a, const ViewPreset& b) {
    if (a.columns() != b.columns()) return false;
    if (a.widths().size() != b.widths().size()) return false;
    for (auto it = a.widths().constBegin(); it != a.widths().constEnd(); ++it) {
        auto other = b.widths().constFind(it.key());
        if (other == b.widths().constEnd() || *other != it.value()) return false;
    }
    // Equal sizes are settled here, so the loop below can index both filter lists by the same
    // position. The order of filters counts.
    if (a.filters().size() != b.filters().size() || a.groupBy().size() != b.groupBy().size()) return false;
    if (a.sort().has_value() != b.sort().has_value()) return false;
    if (a.sort() && (a.sort()->field != b.sort()->field || a.sort()->asc != b.sort()->asc)) return false;
    for (qsizetype i = 0; i < a.filters().size(); ++i) {
        const PresetFilter& fa = a.filters().at(i);
        const PresetFilter& fb = b.filters().at(i);
        if (fa.field != fb.field || fa.op != fb.op || fa.value != fb.value) return false;
    }
    return a.groupBy() == b.groupBy();
}

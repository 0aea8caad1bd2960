#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class PresetDbRepo;
class PresetService;
class SharedPrefsUiStateRepo;

// What the entity browser chose for each table of one open database: the
// active preset (kept in the database file, on the preset store) and, per
// device, the search text, the selected record and the last preset chosen
// (the UI-state store). A preset a table shows is first fitted to its grid
// (gridPreset) and stored again when fitting changed its rules. Every call
// runs on the UI thread; failures of the stores reach the caller. A handle
// on both stores: copies share them, and the stores outlive it.
class TableViewChoices {
public:
    TableViewChoices(PresetDbRepo& presets, SharedPrefsUiStateRepo& uiState)
        : m_presets(&presets), m_uiState(&uiState) {}

    // A table as it opens: its active preset, the last one chosen on this
    // device made active first and the base preset made when the table has
    // none; the search text and the selected record kept for it.
    struct Opened {
        ViewPreset preset;
        QString searchText;
        // Invalid or null when nothing was selected.
        QVariant selectedId;
    };
    Opened open(const EntityMeta& meta);
    // Activates preset `presetId` for the table, remembers it as the last
    // one chosen and returns it as the grid shows it.
    ViewPreset activate(const EntityMeta& meta, qint64 presetId);
    // Stores `preset` fitted to the grid; when it is not the preset shown
    // (`shownId`), it is activated and remembered as well. Returns the
    // table's active preset as stored.
    ViewPreset store(const EntityMeta& meta, const ViewPreset& preset, qint64 shownId);
    void rememberSearch(const QString& entityKey, const QString& text);
    // `id` null or invalid forgets the selection.
    void rememberSelection(const QString& entityKey, const QVariant& id);

    // The presets of a child-record grid, kept under its scope key.
    ViewPreset scopedPreset(const QString& scopeKey, const EntityMeta& child, const QStringList& columns,
                            const QStringList& totals);
    ViewPreset storeScoped(const ViewPreset& preset);
    void resetScoped(const QString& scopeKey);

    // The preset list and templates on the same store, for the preset bar.
    PresetService presets() const;

    // `preset` as a grid of `meta` can show it: columns that are fields of
    // the table (each once; the key field when none is left), and filters,
    // grouping, sort and widths of shown columns only.
    static ViewPreset gridPreset(const EntityMeta& meta, const ViewPreset& preset);
    // Whether two presets have the same columns, widths, filters, grouping
    // and sort (names, totals and ids aside).
    static bool sameRules(const ViewPreset& a, const ViewPreset& b);

private:
    // `preset` fitted to the grid, stored again when fitting changed it.
    ViewPreset fitted(const EntityMeta& meta, ViewPreset preset);

    PresetDbRepo* m_presets;
    SharedPrefsUiStateRepo* m_uiState;
};

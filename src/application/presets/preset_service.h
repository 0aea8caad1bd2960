#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PresetDbRepo;

// The view presets and preset templates of one open database, as the
// screens use them: the entity's presets in order, the active one, the
// scoped presets of child-record grids and the templates shared between
// tables. Every call is one unit on the preset store (PresetDbRepo);
// failures of the store reach the caller. Borrows the store.
class PresetService {
public:
    // A handle on the store: copies share it.
    PresetService(PresetDbRepo& repo) : m_repo(&repo) {}  // NOLINT(google-explicit-constructor)

    // The name of every table's first preset and first template, which
    // cannot be renamed or deleted.
    static QString baseName();

    QList<ViewPreset> listPresets(const EntityMeta& entity);
    ViewPreset getActivePreset(const EntityMeta& entity);
    void setActivePreset(const EntityMeta& entity, qint64 presetId);
    ViewPreset savePreset(const EntityMeta& entity, const QString& name, const QStringList& columns);
    ViewPreset updatePreset(const ViewPreset& preset);
    void deletePreset(const EntityMeta& entity, qint64 presetId);
    void reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder);
    ViewPreset getOrCreateScopedPreset(const QString& scopeKey, const EntityMeta& entity, const QStringList& columns,
                                       const QStringList& totals);
    void resetScopedPreset(const QString& scopeKey);

    QList<ViewPreset> listTemplates(const EntityMeta& entity);
    ViewPreset saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                      const std::optional<QString>& name = std::nullopt,
                                      const std::optional<ViewPreset>& targetTemplate = std::nullopt);
    ViewPreset importTemplate(const EntityMeta& entity, const ViewPreset& templ);
    ViewPreset applyTemplateToPreset(const ViewPreset& templ, const ViewPreset& preset);
    void deleteTemplate(const ViewPreset& templ);

private:
    PresetDbRepo* m_repo;
};

#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class PresetDbRepo;

// The view presets and preset templates of one open database as the preset
// bar and the preset manager use them: the table's presets in order, a new
// preset or a template applied (each made the active preset), a preset
// changed or deleted, and the templates shared between tables. Every call
// is one unit on the preset store (PresetDbRepo); failures of the store
// reach the caller. Borrows the store.
class PresetService {
public:
    // A handle on the store: copies share it.
    PresetService(PresetDbRepo& repo) : m_repo(&repo) {}  // NOLINT(google-explicit-constructor)

    // The name of every table's first preset and first template, which
    // cannot be renamed or deleted.
    static QString baseName();

    QList<ViewPreset> listPresets(const EntityMeta& entity);
    // A new preset of the table with default widths for `columns`, made
    // the table's active preset.
    ViewPreset createPreset(const EntityMeta& entity, const QString& name, const QStringList& columns);
    // Stores the preset's name and settings.
    ViewPreset updatePreset(const ViewPreset& preset);
    // Deletes the preset and returns the id of the table's active preset
    // afterwards (a new base preset when the base preset was deleted).
    qint64 deletePreset(const EntityMeta& entity, qint64 presetId);
    void reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder);

    QList<ViewPreset> listTemplates(const EntityMeta& entity);
    ViewPreset saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                      const std::optional<QString>& name = std::nullopt,
                                      const std::optional<ViewPreset>& targetTemplate = std::nullopt);
    // The template's settings written into `target` (its id, name and group
    // sorts kept), or into a new preset under a unique name when there is
    // none; the preset written is made the table's active preset.
    ViewPreset applyTemplate(const EntityMeta& entity, const ViewPreset& templ,
                             const std::optional<ViewPreset>& target);
    void deleteTemplate(const ViewPreset& templ);

private:
    PresetDbRepo* m_repo;
};

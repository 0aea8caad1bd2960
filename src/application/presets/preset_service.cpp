/*
 * Passes preset and template calls on to the borrowed store and adds the choice of the active
 * preset. Creating a preset or applying a template makes the resulting preset active by the id the
 * store returns, so the store call has to come first.
 */
#include "application/presets/preset_service.h"

#include "data/repositories/preset_db_repo.h"

QString PresetService::baseName() { return PresetDbRepo::kBaseName; }

QList<ViewPreset> PresetService::listPresets(const EntityMeta& entity) { return m_repo->listPresets(entity); }

ViewPreset PresetService::createPreset(const EntityMeta& entity, const QString& name, const QStringList& columns) {
    const ViewPreset saved = m_repo->savePreset(entity, name, columns);
    m_repo->setActivePreset(entity, saved.id());
    return saved;
}

ViewPreset PresetService::updatePreset(const ViewPreset& preset) { return m_repo->updatePreset(preset); }

qint64 PresetService::deletePreset(const EntityMeta& entity, qint64 presetId) {
    m_repo->deletePreset(entity, presetId);
    // Asked only after the delete, which may change the active preset; the caller gets the id that
    // holds from then on.
    return m_repo->getActivePreset(entity).id();
}

void PresetService::reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder) {
    m_repo->reorderPresets(entity, idsInOrder);
}

QList<ViewPreset> PresetService::listTemplates(const EntityMeta& entity) { return m_repo->listTemplates(entity); }

ViewPreset PresetService::saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                                 const std::optional<QString>& name,
                                                 const std::optional<ViewPreset>& targetTemplate) {
    return m_repo->saveTemplateFromPreset(entity, preset, name, targetTemplate);
}

ViewPreset PresetService::applyTemplate(const EntityMeta& entity, const ViewPreset& templ,
                                        const std::optional<ViewPreset>& target) {
    // With a target that preset is overwritten, otherwise a new one is created. The id is taken
    // from the result because a new preset has none beforehand.
    const ViewPreset result =
        target ? m_repo->applyTemplateToPreset(templ, *target) : m_repo->importTemplate(entity, templ);
    m_repo->setActivePreset(entity, result.id());
    return result;
}

void PresetService::deleteTemplate(const ViewPreset& templ) { m_repo->deleteTemplate(templ); }

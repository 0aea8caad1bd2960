#include "application/presets/preset_service.h"

#include "data/repositories/preset_db_repo.h"

QString PresetService::baseName() { return PresetDbRepo::kBaseName; }

QList<ViewPreset> PresetService::listPresets(const EntityMeta& entity) { return m_repo->listPresets(entity); }

ViewPreset PresetService::getActivePreset(const EntityMeta& entity) { return m_repo->getActivePreset(entity); }

void PresetService::setActivePreset(const EntityMeta& entity, qint64 presetId) {
    m_repo->setActivePreset(entity, presetId);
}

ViewPreset PresetService::savePreset(const EntityMeta& entity, const QString& name, const QStringList& columns) {
    return m_repo->savePreset(entity, name, columns);
}

ViewPreset PresetService::updatePreset(const ViewPreset& preset) { return m_repo->updatePreset(preset); }

void PresetService::deletePreset(const EntityMeta& entity, qint64 presetId) { m_repo->deletePreset(entity, presetId); }

void PresetService::reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder) {
    m_repo->reorderPresets(entity, idsInOrder);
}

ViewPreset PresetService::getOrCreateScopedPreset(const QString& scopeKey, const EntityMeta& entity,
                                                  const QStringList& columns, const QStringList& totals) {
    return m_repo->getOrCreateScopedPreset(scopeKey, entity, columns, totals);
}

void PresetService::resetScopedPreset(const QString& scopeKey) { m_repo->resetScopedPreset(scopeKey); }

QList<ViewPreset> PresetService::listTemplates(const EntityMeta& entity) { return m_repo->listTemplates(entity); }

ViewPreset PresetService::saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                                 const std::optional<QString>& name,
                                                 const std::optional<ViewPreset>& targetTemplate) {
    return m_repo->saveTemplateFromPreset(entity, preset, name, targetTemplate);
}

ViewPreset PresetService::importTemplate(const EntityMeta& entity, const ViewPreset& templ) {
    return m_repo->importTemplate(entity, templ);
}

ViewPreset PresetService::applyTemplateToPreset(const ViewPreset& templ, const ViewPreset& preset) {
    return m_repo->applyTemplateToPreset(templ, preset);
}

void PresetService::deleteTemplate(const ViewPreset& templ) { m_repo->deleteTemplate(templ); }

#pragma once

#include "data/repositories/preset_repo_messages.h"
#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class DbExecutor;
class SyncLogStore;

// The saved grid views of one database file: presets per entity (or per
// relation-grid scope key beginning "rel|") in view_preset, the active
// preset per key in view_preset_active, and view templates in view_template.
//
// Every operation first checks the schema once per store: the two preset
// tables must exist (else a StateError with presetTablesMissing), missing
// columns of view_preset are added and view_template is created. Each entity
// always has a "Base" preset, made again whenever it is missing, and a "Base"
// template made from it.
//
// Presets stay local and are never logged; every template write appends a
// change-log entry (local time, no zone) after the write. Stored JSON is read
// leniently (ViewPresetCodec). Borrows the executor. UI thread only.
class PresetDbRepo {
public:
    static inline const QString kBaseName = QStringLiteral("Base");

    explicit PresetDbRepo(DbExecutor& executor, std::shared_ptr<const PresetRepoMessages> messages = {});
    ~PresetDbRepo();
    PresetDbRepo(const PresetDbRepo&) = delete;
    PresetDbRepo& operator=(const PresetDbRepo&) = delete;

    // The entity's presets (never template rows) by sort order, then id.
    QList<ViewPreset> listPresets(const EntityMeta& entity);
    ViewPreset getOrCreateBasePreset(const EntityMeta& entity);
    // The stored active preset as it is (whatever its key or template flag),
    // else the Base preset.
    ViewPreset getActivePreset(const EntityMeta& entity);
    void setActivePreset(const EntityMeta& entity, qint64 presetId);
    // A new active preset with default widths for the columns.
    ViewPreset savePreset(const EntityMeta& entity, const QString& name, const QStringList& columns);
    // Stores name and settings; entity key, uid and sort order stay.
    ViewPreset updatePreset(const ViewPreset& preset);
    // Deleting the Base preset makes a new active Base preset.
    void deletePreset(const EntityMeta& entity, qint64 presetId);
    // Sort orders 1, 2, ... in the given order; all or nothing.
    void reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder);
    // The "Base" preset of a relation grid's scope; made (not activated)
    // when missing.
    ViewPreset getOrCreateScopedPreset(const QString& scopeKey, const EntityMeta& entity, const QStringList& columns,
                                       const QStringList& totals);
    void resetScopedPreset(const QString& scopeKey);

    // View templates: ordered by name, then id; all with isTemplate.
    QList<ViewPreset> listTemplates(const EntityMeta& entity);
    // A new template under a unique name, or `targetTemplate` overwritten
    // (keeping its group sorts and, without `name`, its name).
    ViewPreset saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                      const std::optional<QString>& name = std::nullopt,
                                      const std::optional<ViewPreset>& targetTemplate = std::nullopt);
    // A new active preset from the template, under a unique name.
    ViewPreset importTemplate(const EntityMeta& entity, const ViewPreset& templ);
    // The preset with the template's settings; id, name and group sorts stay.
    ViewPreset applyTemplateToPreset(const ViewPreset& templ, const ViewPreset& preset);
    // Refuses the template named exactly "Base".
    void deleteTemplate(const ViewPreset& templ);

    // The wanted name, or the first of "name (2)", "name (3)", ... unused.
    static QString uniquePresetName(const QList<ViewPreset>& existing, const QString& wanted);
    // Names with the widths of the entity's fields wider than 2.
    static QMap<QString, double> defaultWidths(const EntityMeta& entity, const QStringList& columns);
    // The entity's visible fields without the primary key, in field order.
    static QStringList baseColumns(const EntityMeta& entity);

    void ensureBaseTemplate(const EntityMeta& entity, const ViewPreset& basePreset);
    QString templateUidById(qint64 id);
    // "p_" or "tpl_", the time in microseconds and the counter, in hex.
    QString makeUid(const QString& prefix);
    int uidCounter() const { return m_uidCounter; }
    void setUidCounter(int value) { m_uidCounter = value; }

    // Adds the columns older view_preset tables lack and creates
    // view_template and both unique indexes when missing; fails when
    // view_preset or view_preset_active is absent. Runs once per object.
    void ensureSchema();

private:
    qint64 insertPreset(const ViewPreset& preset);
    std::optional<ViewPreset> findBaseRow(const QString& key);
    QString freeUid(const QString& prefix, const QString& probeSql);
    QList<ViewPreset> templateRows(const QString& entityKey);
    void logTemplate(const QString& uid, const QString& op, std::optional<qint64> rowId);
    SyncLogStore& syncLog();

    DbExecutor& m_executor;
    std::shared_ptr<const PresetRepoMessages> m_messages;
    int m_uidCounter = 0;
    bool m_schemaChecked = false;
    std::unique_ptr<SyncLogStore> m_syncLog;
};

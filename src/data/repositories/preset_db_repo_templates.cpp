// The view template operations of PresetDbRepo.
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "data/db/db_executor.h"
#include "data/repositories/preset_db_repo.h"
#include "data/repositories/sync_log_store.h"
#include "data/repositories/view_preset_codec.h"

#include <QSet>

namespace {

// Identifies the table in change-log entries; the SQL statements below spell the name out
// themselves.
const QString kTemplateTable = QStringLiteral("view_template");

// The target with the source's view settings; id, entity key, name and group
// sorts stay the target's.
ViewPreset withViewSettings(const ViewPreset& target, const ViewPreset& source, bool isTemplate) {
    return target.copyWith({.columns = source.columns(),
                            .widths = source.widths(),
                            .filters = source.filters(),
                            .groupBy = source.groupBy(),
                            .totals = source.totals(),
                            .sort = source.sort(),
                            .collapsedGroups = source.collapsedGroups(),
                            .isTemplate = isTemplate});
}

}  // namespace

// Comparison is exact, including case. With "Sales" and "Sales (2)" taken, "Sales" gives "Sales
// (3)"; a taken "Sales (2)" wanted as such gives "Sales (2) (2)" if free. The loop ends because
// the set of names is finite.
QString PresetDbRepo::uniquePresetName(const QList<ViewPreset>& existing, const QString& wanted) {
    QSet<QString> names;
    for (const ViewPreset& p : existing) names.insert(p.name());
    if (!names.contains(wanted)) return wanted;
    for (int n = 2;; ++n) {
        const QString candidate = wanted + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        if (!names.contains(candidate)) return candidate;
    }
}

SyncLogStore& PresetDbRepo::syncLog() {
    // Created on first use, so a store that never writes a template never builds a log store.
    if (!m_syncLog) m_syncLog = std::make_unique<SyncLogStore>(m_executor);
    return *m_syncLog;
}

// With a row id, the entry carries the row as it stands in the table, so call this after the
// write. Without an id, or when the row is gone, the entry has no data.
void PresetDbRepo::logTemplate(const QString& uid, const QString& op, std::optional<qint64> rowId) {
    SyncLogStore& log = syncLog();
    log.ensureSchema();
    std::optional<QString> data;
    if (rowId) {
        const SqlRows rows =
            m_executor.rawQuery(QStringLiteral("SELECT * FROM view_template WHERE id = ? LIMIT 1"), {*rowId});
        if (!rows.empty()) data = SyncLogStore::encodeData(rows.front());
    }
    log.insertChange(kTemplateTable, uid, op, data, nowIso());
}

QList<ViewPreset> PresetDbRepo::templateRows(const QString& entityKey) {
    QList<ViewPreset> templates;
    // view_template has no is_template column, so the query supplies a constant 1 for the codec to
    // decode. Relies on the caller having run ensureSchema.
    for (const SqlRow& row : m_executor.rawQuery(
             QStringLiteral("SELECT *, 1 AS is_template FROM view_template WHERE entity_key = ? ORDER BY name, id"),
             {entityKey}))
        templates.append(ViewPresetCodec::decode(row));
    return templates;
}

QList<ViewPreset> PresetDbRepo::listTemplates(const EntityMeta& entity) {
    ensureSchema();
    return templateRows(entity.entityKey);
}

// Returns the stored uid trimmed, or gives a blank one a value derived from the id and writes it
// back, so later calls agree.
QString PresetDbRepo::templateUidById(qint64 id) {
    const SqlRows rows =
        m_executor.rawQuery(QStringLiteral("SELECT template_uid FROM view_template WHERE id = ? LIMIT 1"), {id});
    if (!rows.empty()) {
        const QString uid = rows.front().at(0).toText().trimmed();
        if (!uid.isEmpty()) return uid;
    }
    // Id 12 gives "tpl_12". This cannot equal a uid from makeUid, which has a second underscore
    // before its counter.
    const QString uid = QStringLiteral("tpl_") + QString::number(id);
    // The condition limits the write to a row whose uid is still blank, so an existing uid is
    // never replaced.
    m_executor.rawUpdate(QStringLiteral("UPDATE view_template SET template_uid = ? WHERE id = ? AND (template_uid IS "
                                        "NULL OR TRIM(template_uid) = '')"),
                         {uid, id});
    return uid;
}

ViewPreset PresetDbRepo::saveTemplateFromPreset(const EntityMeta& entity, const ViewPreset& preset,
                                                const std::optional<QString>& name,
                                                const std::optional<ViewPreset>& targetTemplate) {
    ensureSchema();
    const QString now = nowIso();
    if (targetTemplate) {
        // An overwritten template takes this name without the uniquePresetName step; a clash with
        // another template of the entity is left to the unique index, if present.
        const QString newName = name.value_or(targetTemplate->name()).trimmed();
        // Resolved before the update and the log call, so a blank uid is already filled in when
        // logTemplate reads the row.
        const QString uid = templateUidById(targetTemplate->id());
        SqlArgs args{newName};
        for (SqlValue& v : ViewPresetCodec::settingsArgs(preset)) args.push_back(std::move(v));
        args.emplace_back(now);
        args.emplace_back(targetTemplate->id());
        m_executor.rawUpdate(QStringLiteral("UPDATE view_template SET name = ?, columns_json = ?, widths_json = ?, "
                                            "filters_json = ?, group_by_json = ?, totals_json = ?, sort_json = ?, "
                                            "collapsed_json = ?, updated_at = ? WHERE id = ?"),
                             args);
        logTemplate(uid, QStringLiteral("upsert"), targetTemplate->id());
        // Built from the arguments instead of a fresh read, so it keeps the target's entity key
        // and group sorts.
        return withViewSettings(*targetTemplate, preset, true).copyWith({.name = newName});
    }

    // Only this entity's template names count, so a preset and a template may share a name.
    // Trimming comes first: " Sales " beside an existing "Sales" becomes "Sales (2)".
    const QString unique = uniquePresetName(templateRows(entity.entityKey), name.value_or(QString()).trimmed());
    const QString uid =
        freeUid(QStringLiteral("tpl_"), QStringLiteral("SELECT 1 FROM view_template WHERE template_uid = ? LIMIT 1"));
    // Twelve values in column order: three here, seven settings, then the same time for created_at
    // and updated_at.
    SqlArgs args{uid, entity.entityKey, unique};
    for (SqlValue& v : ViewPresetCodec::settingsArgs(preset)) args.push_back(std::move(v));
    args.emplace_back(now);
    args.emplace_back(now);
    const qint64 id = m_executor.rawInsert(
        QStringLiteral("INSERT INTO view_template(template_uid, entity_key, name, columns_json, widths_json, "
                       "filters_json, group_by_json, totals_json, sort_json, collapsed_json, created_at, updated_at) "
                       "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        args);
    logTemplate(uid, QStringLiteral("upsert"), id);
    // The empty argument is the group sorts, which a new template does not take from the preset.
    return ViewPreset(id, entity.entityKey, unique, preset.columns(), preset.widths(), preset.filters(),
                      preset.groupBy(), preset.totals(), preset.sort(), {}, preset.collapsedGroups(), true);
}

ViewPreset PresetDbRepo::importTemplate(const EntityMeta& entity, const ViewPreset& templ) {
    // listPresets also prepares the schema for insertPreset and makes sure Base exists, so
    // importing the Base template yields "Base (2)" or a later number.
    const QString unique = uniquePresetName(listPresets(entity), templ.name());
    const ViewPreset fresh(-1, entity.entityKey, unique, templ.columns(), templ.widths(), templ.filters(),
                           templ.groupBy(), templ.totals(), templ.sort(), {}, templ.collapsedGroups(), false);
    const ViewPreset stored = fresh.copyWith({.id = insertPreset(fresh)});
    setActivePreset(entity, stored.id());
    return stored;
}

ViewPreset PresetDbRepo::applyTemplateToPreset(const ViewPreset& templ, const ViewPreset& preset) {
    // Passing false keeps the row an ordinary preset; with the template flag set, listPresets
    // would leave it out.
    return updatePreset(withViewSettings(preset, templ, false));
}

void PresetDbRepo::deleteTemplate(const ViewPreset& templ) {
    ensureSchema();
    // Checked on the object passed in, before anything is written.
    if (templ.name() == kBaseName) throw StateError(m_messages->baseTemplateCannotDelete());
    // The uid has to be fetched while the row still exists, because the log entry for the deletion
    // is keyed by it.
    const QString uid = templateUidById(templ.id());
    m_executor.rawDelete(QStringLiteral("DELETE FROM view_template WHERE id = ?"), {templ.id()});
    logTemplate(uid, QStringLiteral("delete"), std::nullopt);
}

// Expects the schema to be ready, as its query runs before saveTemplateFromPreset checks it. An
// existing Base template is left as it is, even if the Base preset has changed since. Saving a
// template never asks for the Base preset, so the two functions do not call each other endlessly.
void PresetDbRepo::ensureBaseTemplate(const EntityMeta& entity, const ViewPreset& basePreset) {
    const SqlRows rows =
        m_executor.rawQuery(QStringLiteral("SELECT id FROM view_template WHERE entity_key = ? AND name = ? LIMIT 1"),
                            {entity.entityKey, kBaseName});
    if (rows.empty()) saveTemplateFromPreset(entity, basePreset, kBaseName);
}

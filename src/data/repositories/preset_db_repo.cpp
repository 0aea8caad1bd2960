/*
 * Stores grid view presets as rows of view_preset and the chosen one per key in
 * view_preset_active, using raw SQL, with ViewPresetCodec translating between rows and ViewPreset
 * values. Public operations bring the schema up to date before touching the tables. A new preset
 * is built with id -1, written by insertPreset, then copied with its real id. Listing, reading the
 * active preset and deleting all pass through getOrCreateBasePreset, so even calls that look like
 * reads may insert a preset, activate it and write a template.
 */
#include "data/repositories/preset_db_repo.h"

#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/sync_log_store.h"
#include "data/repositories/view_preset_codec.h"
#include "data/sqlite/sql_quote.h"

namespace {

constexpr int kMaxUidProbes = 8;

// The name is spliced into the SQL between single quotes, so it must be a plain table name; the
// callers here pass literals.
bool tableExists(DbExecutor& executor, const char* name) {
    return !executor
                .rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='") +
                          QLatin1String(name) + QStringLiteral("' LIMIT 1"))
                .empty();
}

QStringList presetColumns(DbExecutor& executor) {
    // The schema is dereferenced straight away, so view_preset has to exist by now; ensureSchema
    // tests for it before its first call.
    return executor.schemaOf(QStringLiteral("view_preset"))->ordinaryColumnNames();
}

}  // namespace

PresetDbRepo::PresetDbRepo(DbExecutor& executor, std::shared_ptr<const PresetRepoMessages> messages)
    : m_executor(executor), m_messages(messages ? std::move(messages) : std::make_shared<const PresetRepoMessages>()) {}

// Defined here, where SyncLogStore is a complete type, because the header only forward-declares it
// and the unique_ptr member needs the full type to delete it.
PresetDbRepo::~PresetDbRepo() = default;

void PresetDbRepo::ensureSchema() {
    // The flag is set only after the last step, so a throw on the way leaves it false and the next
    // call starts again. Each step can therefore be repeated on a half-updated table.
    if (m_schemaChecked) return;
    if (!tableExists(m_executor, "view_preset") || !tableExists(m_executor, "view_preset_active"))
        throw StateError(m_messages->presetTablesMissing());
    const QStringList columns = presetColumns(m_executor);
    const std::pair<const char*, const char*> added[] = {
        {"is_template", "ALTER TABLE view_preset ADD COLUMN is_template INTEGER NOT NULL DEFAULT 0;"},
        {"preset_uid", "ALTER TABLE view_preset ADD COLUMN preset_uid TEXT;"},
        {"sort_order", "ALTER TABLE view_preset ADD COLUMN sort_order INTEGER;"},
    };
    // SQLite has no IF NOT EXISTS for ADD COLUMN, and adding an existing column is an error, hence
    // the check against the column list.
    for (const auto& [column, sql] : added) {
        if (!columns.contains(QLatin1String(column))) m_executor.rawUpdate(QLatin1String(sql));
    }
    // Old files may hold duplicate uids; the index is then simply absent.
    try {
        // Must follow the loop above, which may only just have added preset_uid. Rows with a NULL
        // uid do not clash, as SQLite treats NULLs as distinct in a unique index.
        m_executor.rawUpdate(
            QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS uq_view_preset_preset_uid ON view_preset(preset_uid);"));
    } catch (const std::exception&) {
    }
    m_executor.rawUpdate(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS view_template (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "  template_uid TEXT NOT NULL UNIQUE,\n  entity_key TEXT NOT NULL,\n  name TEXT NOT NULL,\n"
        "  columns_json TEXT,\n  widths_json TEXT,\n  filters_json TEXT,\n  group_by_json TEXT,\n"
        "  totals_json TEXT,\n  sort_json TEXT,\n  collapsed_json TEXT,\n  created_at TEXT,\n  updated_at TEXT\n);"));
    try {
        // Existing templates that share an entity key and name make this fail; the store then
        // carries on without the index.
        m_executor.rawUpdate(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS uq_view_template_entity_name ON view_template(entity_key, name);"));
    } catch (const std::exception&) {
    }
    m_schemaChecked = true;
}

QString PresetDbRepo::makeUid(const QString& prefix) {
    // The sum is done in 64 bits so it cannot overflow, and the mask keeps it non-negative:
    // 0x7fffffff + 1 becomes 0x80000000, which masks to 0. The counter tells apart uids made
    // within the same microsecond.
    m_uidCounter = static_cast<int>((static_cast<qint64>(m_uidCounter) + 1) & 0x7fffffff);
    const qint64 micros = DateTimeValue::nowUtc().microsecondsSinceEpoch();
    return prefix + QString::number(micros, 16) + QLatin1Char('_') + QString::number(m_uidCounter, 16);
}

// The probe SQL takes the uid as its one parameter and returns a row when it is taken. After
// kMaxUidProbes taken candidates one more is returned unprobed, so the loop is bounded and a clash
// is left to the table's unique index, if present.
QString PresetDbRepo::freeUid(const QString& prefix, const QString& probeSql) {
    for (int probe = 0; probe < kMaxUidProbes; ++probe) {
        const QString uid = makeUid(prefix);
        if (m_executor.rawQuery(probeSql, {uid}).empty()) return uid;
    }
    return makeUid(prefix);
}

QMap<QString, double> PresetDbRepo::defaultWidths(const EntityMeta& entity, const QStringList& columns) {
    QMap<QString, double> widths;
    for (const QString& name : columns) {
        // Column names come from callers and may not belong to the entity; such names get no
        // width.
        if (!entity.hasField(name)) continue;
        const auto& width = entity.field(name).width;
        // Columns without a usable width are left out of the map instead of being stored: 2 is
        // dropped, 2.5 is kept.
        if (width && *width > 2) widths.insert(name, *width);
    }
    return widths;
}

QStringList PresetDbRepo::baseColumns(const EntityMeta& entity) {
    QStringList columns;
    for (const FieldMeta& field : entity.fields) {
        if (!field.isHidden && field.name != entity.primaryKey) columns.append(field.name);
    }
    return columns;
}

// Ignores the preset's own id and returns the one from the insert. Callers must have run
// ensureSchema, since the statement names columns that it adds.
qint64 PresetDbRepo::insertPreset(const ViewPreset& preset) {
    const QString uid =
        freeUid(QStringLiteral("p_"), QStringLiteral("SELECT 1 FROM view_preset WHERE preset_uid = ? LIMIT 1"));
    // ensureSchema does not add the two time stamps, so they are written only where the table has
    // them.
    const QStringList tableColumns = presetColumns(m_executor);
    try {
        const SqlRows next = m_executor.rawQuery(
            QStringLiteral(
                "SELECT COALESCE(MAX(sort_order), 0) + 1 AS next_sort FROM view_preset WHERE entity_key = ?"),
            {preset.entityKey()});
        // A new preset goes last within its key: sort orders 1, 2 and 5 give 6, and a key with no
        // rows gives 0 + 1 = 1.
        const SqlValue sortOrder = next.empty() ? SqlValue(1) : next.front().value(QStringLiteral("next_sort"));

        QStringList names{"entity_key",   "name",        "preset_uid",     "sort_order",
                          "columns_json", "widths_json", "filters_json",   "group_by_json",
                          "totals_json",  "sort_json",   "collapsed_json", "is_template"};
        // Values are matched to names by position. settingsArgs must supply seven, in the order
        // columns_json to collapsed_json, between the sort order and the template flag.
        SqlArgs values{preset.entityKey(), preset.name(), uid, sortOrder};
        for (SqlValue& v : ViewPresetCodec::settingsArgs(preset)) values.push_back(std::move(v));
        values.emplace_back(preset.isTemplate() ? 1 : 0);
        for (const char* stamp : {"created_at", "updated_at"}) {
            if (!tableColumns.contains(QLatin1String(stamp))) continue;
            names.append(QLatin1String(stamp));
            values.emplace_back(nowIso());
        }
        QStringList quoted;
        QStringList marks;
        for (const QString& n : names) {
            quoted.append(quoteIdentifier(n));
            marks.append(QStringLiteral("?"));
        }
        return m_executor.rawInsert(QStringLiteral("INSERT INTO view_preset(") + quoted.join(QStringLiteral(", ")) +
                                        QStringLiteral(") VALUES(") + marks.join(QStringLiteral(", ")) +
                                        QLatin1Char(')'),
                                    values);
    } catch (const AppException& error) {
        // Adds the entity, name and uid to the database's message. Exceptions that are not
        // AppException pass through unchanged, as do errors from the two lookups before the try.
        throw StateError(QStringLiteral("Preset insert failed: entity=") + preset.entityKey() +
                         QStringLiteral(" name=") + preset.name() + QStringLiteral(" uid=") + uid +
                         QStringLiteral(" error=") + error.message());
    }
}

// The key may be an entity key or a scope key. A NULL is_template counts as 0, so such rows are
// still presets.
std::optional<ViewPreset> PresetDbRepo::findBaseRow(const QString& key) {
    const SqlRows rows = m_executor.rawQuery(
        QStringLiteral("SELECT * FROM view_preset WHERE entity_key = ? AND name = ? AND COALESCE(is_template,0) = 0 "
                       "LIMIT 1"),
        {key, kBaseName});
    if (rows.empty()) return std::nullopt;
    return ViewPresetCodec::decode(rows.front());
}

ViewPreset PresetDbRepo::getOrCreateBasePreset(const EntityMeta& entity) {
    ensureSchema();
    // Calls are synchronous, so two requests can never race to create Base.
    std::optional<ViewPreset> base = findBaseRow(entity.entityKey);
    if (!base) {
        const QStringList columns = baseColumns(entity);
        const ViewPreset fresh(-1, entity.entityKey, kBaseName, columns, defaultWidths(entity, columns));
        base = fresh.copyWith({.id = insertPreset(fresh)});
        // Only a newly made Base is activated, replacing whatever id was stored for the entity; an
        // existing Base leaves the user's choice alone.
        setActivePreset(entity, base->id());
    }
    // Runs on every call, not just after creation, so a missing Base template comes back even when
    // the preset was there.
    ensureBaseTemplate(entity, *base);
    return *base;
}

QList<ViewPreset> PresetDbRepo::listPresets(const EntityMeta& entity) {
    getOrCreateBasePreset(entity);
    QList<ViewPreset> presets;
    // Rows without a sort order use their id in its place: id 4 with NULL sorts after id 9 with
    // sort order 2.
    for (const SqlRow& row : m_executor.rawQuery(
             QStringLiteral("SELECT * FROM view_preset WHERE entity_key = ? AND COALESCE(is_template,0) = 0 ORDER BY "
                            "COALESCE(sort_order, id), id"),
             {entity.entityKey}))
        presets.append(ViewPresetCodec::decode(row));
    return presets;
}

ViewPreset PresetDbRepo::getActivePreset(const EntityMeta& entity) {
    // Comes before the query below because creating Base also writes the active row.
    const ViewPreset base = getOrCreateBasePreset(entity);
    const SqlRows active = m_executor.rawQuery(
        QStringLiteral("SELECT preset_id FROM view_preset_active WHERE entity_key = ? LIMIT 1"), {entity.entityKey});
    if (active.empty() || active.front().at(0).isNull()) return base;
    const SqlRows rows =
        m_executor.rawQuery(QStringLiteral("SELECT * FROM view_preset WHERE id = ? LIMIT 1"), {active.front().at(0)});
    // An active id whose preset has been deleted falls back to Base; the stored id is not
    // rewritten.
    return rows.empty() ? base : ViewPresetCodec::decode(rows.front());
}

void PresetDbRepo::setActivePreset(const EntityMeta& entity, qint64 presetId) {
    ensureSchema();
    // The upsert keeps one row per key and depends on entity_key being unique in this table. The
    // id is not checked against view_preset.
    m_executor.rawUpdate(QStringLiteral("INSERT INTO view_preset_active(entity_key, preset_id) VALUES(?, ?) ON "
                                        "CONFLICT(entity_key) DO UPDATE SET preset_id = excluded.preset_id"),
                         {entity.entityKey, presetId});
}

ViewPreset PresetDbRepo::savePreset(const EntityMeta& entity, const QString& name, const QStringList& columns) {
    ensureSchema();
    const ViewPreset fresh(-1, entity.entityKey, name, columns, defaultWidths(entity, columns));
    const ViewPreset stored = fresh.copyWith({.id = insertPreset(fresh)});
    setActivePreset(entity, stored.id());
    return stored;
}

ViewPreset PresetDbRepo::updatePreset(const ViewPreset& preset) {
    ensureSchema();
    SqlArgs args{preset.name()};
    for (SqlValue& v : ViewPresetCodec::settingsArgs(preset)) args.push_back(std::move(v));
    args.emplace_back(preset.isTemplate() ? 1 : 0);
    args.emplace_back(preset.id());
    // The order is name, seven settings, template flag, id. The argument is returned as given,
    // without reading the row back.
    m_executor.rawUpdate(QStringLiteral("UPDATE view_preset SET name = ?, columns_json = ?, widths_json = ?, "
                                        "filters_json = ?, group_by_json = ?, totals_json = ?, sort_json = ?, "
                                        "collapsed_json = ?, is_template = ? WHERE id = ?"),
                         args);
    return preset;
}

void PresetDbRepo::deletePreset(const EntityMeta& entity, qint64 presetId) {
    ensureSchema();
    m_executor.rawDelete(QStringLiteral("DELETE FROM view_preset WHERE id = ?"), {presetId});
    // Restores Base if that was the row deleted. Deleting another active preset leaves its id
    // stored, and getActivePreset then answers with Base.
    getOrCreateBasePreset(entity);
}

void PresetDbRepo::reorderPresets(const EntityMeta& entity, const QList<qint64>& idsInOrder) {
    ensureSchema();
    withTransaction(m_executor, [&] {
        for (qsizetype i = 0; i < idsInOrder.size(); ++i) {
            // For ids {7, 3}, preset 7 gets 1 and preset 3 gets 2. Ids of another entity match no
            // row, and presets not listed keep their old order.
            m_executor.rawUpdate(
                QStringLiteral("UPDATE view_preset SET sort_order = ? WHERE id = ? AND entity_key = ?"),
                {static_cast<qint64>(i + 1), idsInOrder[i], entity.entityKey});
        }
    });
}

ViewPreset PresetDbRepo::getOrCreateScopedPreset(const QString& scopeKey, const EntityMeta& entity,
                                                 const QStringList& columns, const QStringList& totals) {
    ensureSchema();
    // A stored row wins, so the columns and totals passed in matter only when the preset is first
    // made.
    if (auto found = findBaseRow(scopeKey)) return *found;
    const ViewPreset fresh(-1, scopeKey, kBaseName, columns, defaultWidths(entity, columns), {}, {}, totals);
    return fresh.copyWith({.id = insertPreset(fresh)});
}

void PresetDbRepo::resetScopedPreset(const QString& scopeKey) {
    ensureSchema();
    // Removes every row under the scope key, whatever its name; the next getOrCreateScopedPreset
    // builds a new one from the columns it is given.
    m_executor.rawDelete(QStringLiteral("DELETE FROM view_preset WHERE entity_key = ?"), {scopeKey});
    m_executor.rawDelete(QStringLiteral("DELETE FROM view_preset_active WHERE entity_key = ?"), {scopeKey});
}

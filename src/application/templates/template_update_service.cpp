/*
 * Decides whether a template package may update a database and carries the update out. preview
 * compares the database's identity, schema and own records with the payload and sorts the findings
 * into errors, which block, and warnings, which do not. apply runs preview again, throws if it
 * found errors, and takes a backup before it opens the transaction. Schema, metadata, seed rows
 * and the app_meta identity are then written in that order and committed together, so a failure
 * leaves none of them behind. The log comes after the commit, and a failure there only becomes a
 * warning in the result.
 */
#include "application/templates/template_update_service.h"

#include "application/db/db_session.h"
#include "application/templates/template_json_fields.h"
#include "application/templates/template_schema_tools.h"
#include "application/templates/template_seed_record.h"
#include "application/templates/template_update_backup.h"
#include "application/templates/template_update_log.h"
#include "application/templates/template_update_messages.h"
#include "application/templates/template_update_schema.h"
#include "application/templates/template_update_writer.h"
#include "application/templates/template_user_rows.h"
#include "application/templates/template_version_payload.h"
#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace {

using Json = nlohmann::ordered_json;
using Schema = TemplateUpdateSchema;

// The database's template identity as app_meta holds it, each trimmed.
struct UpdateLocalIdentity {
    // When empty, preview takes the database as belonging to this application's own product.
    QString productUid;
    QString templateUid;
    // When empty, preview uses templateUid as the family.
    QString templateFamilyUid;
    // An empty version compares as 0, so a package version with a number above zero is newer.
    QString templateVersion;
    // The line the database stands on. Safe mode needs it to equal the fingerprint the package
    // updates from; when empty it blocks safe mode.
    QString templateFingerprint;
};

// A missing row and a blank value both come back empty, so callers cannot tell them apart and
// treat both as "not recorded".
QString updateReadAppMeta(SqliteConnection& connection, const QString& key) {
    const SqlRows rows =
        connection.query(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {key});
    return rows.empty() ? QString() : rows.front().at(0).toText().trimmed();
}

// The values fill the struct by position, so the order of these reads must follow the order of its
// fields.
UpdateLocalIdentity updateReadLocalIdentity(SqliteConnection& connection) {
    return {updateReadAppMeta(connection, QStringLiteral("product_uid")),
            updateReadAppMeta(connection, QStringLiteral("template_uid")),
            updateReadAppMeta(connection, QStringLiteral("template_family_uid")),
            updateReadAppMeta(connection, QStringLiteral("template_version")),
            updateReadAppMeta(connection, QStringLiteral("template_fingerprint"))};
}

// The pointer leads into `object` and lasts only as long as that JSON does. Anything but an array
// reads as absent.
const Json* updateArrayOf(const Json& object, const std::string& name) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(name);
    return it != object.end() && it->is_array() ? &*it : nullptr;
}

// The replaceable tables the update owns: those the manifest declares when
// it declares any, else those the meta section carries.
QSet<QString> updateDeclaredReplaceableMetaTables(const Json& manifest, const Json& meta) {
    const QStringList& replaceable = TemplateSchemaTools::replaceableMetaTables();
    const std::optional<QSet<QString>> declared = TemplateSchemaTools::declaredReplaceableMetaTablesFromManifest(manifest);
    QSet<QString> tables;
    for (const QString& table : replaceable) {
        // A declaration that is present but empty is handled like none at all: the payload's own
        // sections then decide.
        const bool wanted = declared && !declared->isEmpty() ? declared->contains(table)
                                                             : meta.is_object() && meta.contains(table.toStdString());
        if (wanted) tables.insert(table);
    }
    return tables;
}

// If the manifest declares A and B while the payload carries A and C, B is reported as an error
// and C as a warning, provided C is a replaceable table. Sections with other names are ignored.
void updateValidateReplaceableMetaPayload(const TemplateUpdateMessages& messages, const Json& manifest,
                                          const Json& meta, QStringList& errors, QStringList& warnings) {
    const std::optional<QSet<QString>> declared = TemplateSchemaTools::declaredReplaceableMetaTablesFromManifest(manifest);
    if (!declared) {
        // Blocks in both modes and ends the check: without a declaration the owned set would come
        // from the payload itself, and nothing could turn out missing.
        errors.append(messages.oldPublisherPayload());
        return;
    }
    const QSet<QString> owned = updateDeclaredReplaceableMetaTables(manifest, meta);
    QStringList missing;
    for (const QString& table : owned) {
        if (!meta.is_object() || !meta.contains(table.toStdString())) missing.append(table);
    }
    QStringList undeclared;
    if (meta.is_object()) {
        const QStringList& replaceable = TemplateSchemaTools::replaceableMetaTables();
        for (auto it = meta.begin(); it != meta.end(); ++it) {
            const QString table = QString::fromStdString(it.key());
            if (replaceable.contains(table) && !owned.contains(table) && !undeclared.contains(table)) {
                undeclared.append(table);
            }
        }
    }
    // `owned` is a hash set with no fixed order; sorting keeps the message the same from run to
    // run.
    std::sort(missing.begin(), missing.end());
    std::sort(undeclared.begin(), undeclared.end());
    if (!missing.isEmpty()) errors.append(messages.incompleteMetaPayload(missing.join(QStringLiteral(", "))));
    if (!undeclared.isEmpty()) {
        warnings.append(messages.undeclaredMetaPayloadSections(undeclared.join(QStringLiteral(", "))));
    }
}

// Whether the table has at least one row; a failing read counts as none.
bool updateTableHasRows(SqliteConnection& connection, const QString& table) {
    try {
        // EXISTS stops at the first row, so a large table is not counted through.
        const SqlRows rows =
            connection.query(QStringLiteral("SELECT EXISTS(SELECT 1 FROM ") + quoteIdentifier(table) + u')');
        return !rows.empty() && rows.front().at(0).toInteger().value_or(0) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

// Appends every problem it finds instead of stopping at the first. The entity check fills
// `entityTables`, which the field check reads, so those two must stay in this order.
void updateValidateAgainstActualSchema(const TemplateUpdateMessages& messages, SqliteConnection& connection,
                                       const Schema::ActualSchema& actual, const Schema::TargetSchema& target,
                                       const Json& schema, const Json& meta, QStringList& errors) {
    // Types of the columns both sides have.
    for (const Schema::TargetTable& table : target.tables) {
        const auto existing = actual.constFind(table.name);
        // A table the database lacks has no column types that could clash.
        if (existing == actual.cend()) continue;
        for (const Schema::TargetColumn& column : table.columns) {
            const auto type = existing->constFind(column.name);
            if (type != existing->cend() && !Schema::typesCompatible(*type, column.type)) {
                errors.append(messages.incompatibleFieldType(table.name, column.name));
            }
        }
    }

    // Entity tables.
    QHash<QString, QString> entityTables;
    if (const Json* entities = updateArrayOf(meta, "meta_entity")) {
        for (const Json& row : *entities) {
            const QString entity = Schema::memberText(row, "entity_key");
            const QString table = Schema::memberText(row, "table_name");
            if (!row.is_object() || entity.isEmpty() || table.isEmpty()) continue;
            // If an entity key repeats, the last row's table is the one the field check uses.
            entityTables.insert(entity, table);
            // Either side is enough: a table in the package schema will be created, and one in the
            // database is already there.
            if (!target.table(table) && !actual.contains(table)) errors.append(messages.missingEntityTable(table, entity));
        }
    }

    // Fields the metadata needs, computed ones left out.
    QSet<QPair<QString, QString>> computed;
    if (const Json* formulas = updateArrayOf(meta, "meta_formula")) {
        for (const Json& row : *formulas) {
            const QString entity = Schema::memberText(row, "entity_key");
            const QString field = Schema::memberText(row, "field_name");
            // A field with a formula is exempt from the column check below, matched by entity and
            // field name together.
            if (row.is_object() && !entity.isEmpty() && !field.isEmpty()) computed.insert({entity, field});
        }
    }
    if (const Json* fields = updateArrayOf(meta, "meta_field")) {
        for (const Json& row : *fields) {
            const QString entity = Schema::memberText(row, "entity_key");
            const QString name = Schema::memberText(row, "name");
            if (!row.is_object() || entity.isEmpty() || name.isEmpty() || computed.contains({entity, name})) continue;
            const auto table = entityTables.constFind(entity);
            // A field whose entity has no usable row in the payload's meta_entity has no known
            // table to look in and is passed over.
            if (table == entityTables.cend()) continue;
            const Schema::TargetTable* targetTable = target.table(*table);
            const auto actualTable = actual.constFind(*table);
            // The column may come from either side: the package schema, which the update applies
            // first, or the database as it stands.
            const bool inTarget = targetTable && targetTable->column(name);
            const bool inActual = actualTable != actual.cend() && actualTable->contains(name);
            if (!inTarget && !inActual) errors.append(messages.missingRequiredMetaField(*table, name));
        }
    }

    // Required columns that would be added to tables with rows.
    const Json* tables = updateArrayOf(schema, "tables");
    if (!tables) return;
    // Remembers the answer per table, so several required columns in one table cost a single
    // query, and tables without such columns cost none.
    QHash<QString, bool> hasRows;
    for (const Json& element : *tables) {
        const QString table = Schema::memberText(element, "name");
        if (!element.is_object() || table.isEmpty()) continue;
        const auto existing = actual.constFind(table);
        if (existing == actual.cend()) continue;
        const Json* columns = updateArrayOf(element, "columns");
        if (!columns) continue;
        for (const Json& column : *columns) {
            const QString name = Schema::memberText(column, "name");
            if (!column.is_object() || name.isEmpty() || existing->contains(name)) continue;
            const bool required = Schema::isRequired(column);
            // Passing true rules out a NULL default, which could not fill the existing rows.
            if (!required || Schema::usableDefault(column, true)) continue;
            auto rows = hasRows.find(table);
            if (rows == hasRows.end()) rows = hasRows.insert(table, updateTableHasRows(connection, table));
            // For example, a required column without a default passes on an empty table but is an
            // error once the table holds one row; with default 0 it passes in both cases.
            if (*rows) errors.append(messages.cannotAddRequiredFieldWithoutDefault(table, name));
        }
    }
}

// Seed rows are matched to existing records by primary key, so each table with seed rows must be
// in the package schema and have exactly one key column. Empty sections and those that are not
// arrays are passed over.
void updateValidateSeedPayload(const Schema::TargetSchema& target, const Json& seed, QStringList& errors) {
    if (!seed.is_object()) return;
    for (auto section = seed.begin(); section != seed.end(); ++section) {
        if (!section->is_array() || section->empty()) continue;
        const QString table = QString::fromStdString(section.key());
        const Schema::TargetTable* targetTable = target.table(table);
        if (!targetTable) {
            errors.append(QStringLiteral("Seed table \"%1\" is missing from template schema.").arg(table));
            continue;
        }
        QStringList keys;
        for (const Schema::TargetColumn& column : targetTable->columns) {
            // Keys come from the package's schema, not the database's, so the check also works for
            // tables still to be created.
            if (column.pk) keys.append(column.name);
        }
        if (keys.size() != 1) {
            errors.append(QStringLiteral("Seed table \"%1\" must have exactly one primary key.").arg(table));
            continue;
        }
        const std::string key = keys.front().toStdString();
        for (const Json& row : *section) {
            if (row.is_object() && !row.contains(key)) {
                errors.append(
                    QStringLiteral("Seed table \"%1\" contains row without primary key \"%2\".").arg(table, keys.front()));
                // One message per table is enough; further rows without the key would only repeat
                // it.
                break;
            }
        }
    }
}

// Sums the lengths of the replaceable sections present in the payload: sections of 3 and 10 rows
// give 13, and an absent section adds nothing.
int updateMetaRowsToWrite(const Json& meta) {
    int rows = 0;
    for (const QString& table : TemplateSchemaTools::replaceableMetaTables()) {
        if (const Json* section = updateArrayOf(meta, table.toStdString())) rows += int(section->size());
    }
    return rows;
}

// The stored schema version; 0 when missing or not an integer.
qint64 updateReadAppMetaInt(SqliteConnection& connection, const QString& key) {
    const SqlRows rows =
        connection.query(QStringLiteral("SELECT value FROM app_meta WHERE key = ? LIMIT 1"), {key});
    if (rows.empty()) return 0;
    const SqlValue& value = rows.front().at(0);
    // The value can be stored as an integer or as text; apply itself writes it as text. Text such
    // as "12" is parsed, and "2.0" gives 0.
    if (value.isInteger()) return *value.asInteger();
    bool ok = false;
    const qint64 number = value.toText().toLongLong(&ok);
    return ok ? number : 0;
}

// The result is optional so that callers can supply their own fallback for a value the manifest
// does not give.
std::optional<QString> updateManifestText(const Json& manifest, const char* name) {
    return TemplateJsonFields::text(manifest, name);
}

// If the microseconds cannot be turned into a date, the current time stands in, so a stamp is
// still written.
QString updateLocalIso(qint64 micros) {
    const std::optional<DateTimeValue> value = DateTimeValue::fromMicrosecondsSinceEpoch(micros, false);
    return value ? formatIsoTimestamp(*value) : nowIso();
}

}  // namespace

// The clock may be left empty; _nowMicros then reads the system clock.
TemplateUpdateService::TemplateUpdateService(Clock clock) : m_clock(std::move(clock)) {}

// Microseconds since the epoch. File names and meta_version need milliseconds, so their callers
// divide by 1000.
qint64 TemplateUpdateService::_nowMicros() const {
    if (m_clock) return m_clock();
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Each run of ASCII digits becomes one number and everything else only separates: "v1.2.10" gives
// 1, 2, 10. Text without digits gives an empty list.
std::vector<qint64> TemplateUpdateService::parseVersion(const QString& version) {
    std::vector<qint64> parts;
    qsizetype i = 0;
    while (i < version.size()) {
        if (version[i] < u'0' || version[i] > u'9') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < version.size() && version[i] >= u'0' && version[i] <= u'9') ++i;
        bool ok = false;
        const qint64 number = QStringView(version).mid(start, i - start).toLongLong(&ok);
        // A run too long for 64 bits becomes 0 instead of being dropped, so the numbers after it
        // keep their positions.
        parts.push_back(ok ? number : 0);
    }
    return parts;
}

// Compares number by number, not as text, so "1.10" is above "1.9". The shorter version is filled
// up with zeros, which makes "1.2" equal to "1.2.0".
int TemplateUpdateService::compareVersions(const QString& a, const QString& b) {
    const std::vector<qint64> left = parseVersion(a);
    const std::vector<qint64> right = parseVersion(b);
    const size_t length = std::max(left.size(), right.size());
    for (size_t i = 0; i < length; ++i) {
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// All checks run even after one has failed, so the caller gets the full list of blockers at once.
// The order of the checks is the order in which the messages appear.
TemplateUpdatePreview TemplateUpdateService::preview(const TemplateUpdateMessages& messages, TemplateUpdateMode mode,
                                                     const TemplateVersionPayload& payload,
                                                     const DbSession& session) const {
    // The session must have an open database; the pointers are used without a check.
    SqliteConnection& connection = *session.db()->connection();
    const bool safe = mode == TemplateUpdateMode::safe;
    const UpdateLocalIdentity local = updateReadLocalIdentity(connection);

    const QString localProduct = local.productUid.isEmpty() ? TemplateSchemaTools::kProductUid : local.productUid;
    const bool productMatches = localProduct == TemplateSchemaTools::productUidFromManifest(payload.manifest);
    const QString localFamily = !local.templateFamilyUid.isEmpty() ? local.templateFamilyUid : local.templateUid;
    const bool familyMatches =
        localFamily == TemplateSchemaTools::templateFamilyUidFromManifest(payload.manifest, payload.item.templateUid);
    const bool newer = compareVersions(payload.versionItem.version, local.templateVersion) > 0;
    const std::optional<QString> fromPrint = TemplateSchemaTools::fromTemplateFingerprintFromManifest(payload.manifest);
    const QString packagePrint = updateManifestText(payload.manifest, "template_fingerprint").value_or(QString()).trimmed();
    // True when the database stands either on the line the package updates from or already on the
    // package's own line. Only expert mode uses it, for a warning; safe mode compares with the
    // starting line alone.
    const bool lineMatches = (fromPrint && local.templateFingerprint == *fromPrint) ||
                             (!packagePrint.isEmpty() && local.templateFingerprint == packagePrint);

    QStringList errors;
    QStringList warnings;
    // A different product blocks both modes. The family and version errors below belong to safe
    // mode, and expert mode turns the same findings into warnings.
    if (!productMatches) errors.append(messages.differentProduct());
    if (safe && !familyMatches) errors.append(messages.differentTemplate());
    if (safe && !newer) errors.append(messages.versionNotNewer());

    const Schema::ActualSchema actual = Schema::actualSchema(connection);
    const Schema::TargetSchema target = Schema::targetSchema(payload.schema);
    // These three payload checks do not depend on the mode, so expert mode cannot get past a type
    // clash, a missing section or a seed row without its key.
    updateValidateAgainstActualSchema(messages, connection, actual, target, payload.schema, payload.meta, errors);
    updateValidateSeedPayload(target, payload.seed, errors);
    updateValidateReplaceableMetaPayload(messages, payload.manifest, payload.meta, errors, warnings);

    if (safe) {
        if (!fromPrint) errors.append(messages.safeLineMissing());
        if (local.templateFingerprint.isEmpty()) errors.append(messages.localFingerprintMissing());
        // The guards keep the messages apart: with a package line A, a database on A passes, one
        // on B is reported as diverged, and one without a fingerprint gets only the message above.
        if (fromPrint && !local.templateFingerprint.isEmpty() && local.templateFingerprint != *fromPrint) {
            errors.append(messages.structureDiverged());
        }
    } else {
        if (!newer) warnings.append(messages.sameVersionRestore());
        if (!familyMatches) warnings.append(messages.familyMismatchExpert());
        if (!lineMatches) warnings.append(messages.fingerprintMismatchExpert());
    }

    const Schema::Diff diff = Schema::collectSchemaDiff(connection, actual, payload.schema);
    if (diff.extraTables > 0) warnings.append(messages.extraTablesKept(diff.extraTables));
    if (diff.extraColumns > 0) warnings.append(messages.extraColumnsKept(diff.extraColumns));
    // The user's own metadata and seed-table records, named before anything
    // is written: a safe update keeps the metadata, expert override replaces
    // it; neither writes a seed row over a record the template did not
    // write or that changed since.
    const TemplateUserRows::Meta userMeta = TemplateUserRows::userMeta(
        connection, updateDeclaredReplaceableMetaTables(payload.manifest, payload.meta), payload.meta);
    // The same list is worded by mode, since safe mode passes these rows on to be kept and expert
    // mode does not.
    if (!userMeta.isEmpty()) {
        const QString entities = userMeta.entities.join(QStringLiteral(", "));
        const QString fields = userMeta.fields.join(QStringLiteral(", "));
        warnings.append(safe ? messages.userMetaKept(entities, fields) : messages.userMetaReplaced(entities, fields));
    }
    const TemplateSeedRecord::Plan seed = TemplateSeedRecord::plan(connection, payload.seed);
    // Gives the number of keys and their text for one reason. Keys a and b in table t and c in
    // table u give 3 and "t: a, b; u: c". It walks seed.tables because the hash itself has no
    // fixed order.
    const auto seedKeys = [&seed](const QHash<QString, QStringList>& reason) {
        QStringList parts;
        int count = 0;
        for (const QString& table : seed.tables) {
            const QStringList keys = reason.value(table);
            if (keys.isEmpty()) continue;
            count += int(keys.size());
            parts.append(table + QStringLiteral(": ") + keys.join(QStringLiteral(", ")));
        }
        return std::make_pair(count, parts.join(QStringLiteral("; ")));
    };
    if (const auto [count, keys] = seedKeys(seed.userRecords); count > 0)
        warnings.append(messages.seedRowsKeptUserRecords(count, keys));
    if (const auto [count, keys] = seedKeys(seed.edited); count > 0)
        warnings.append(messages.seedRowsKeptEdited(count, keys));
    if (const auto [count, keys] = seedKeys(seed.noRecord); count > 0)
        warnings.append(messages.seedRowsKeptUnrecorded(count, keys));
    // Added without a condition, so an expert preview has at least this one warning.
    if (!safe) warnings.append(messages.expertMayOverwriteMeta());

    TemplateUpdatePreview result;
    // Must be read before `errors` is moved into the result below.
    result.canApply = errors.isEmpty();
    result.familyMatches = familyMatches;
    result.tablesToCreate = diff.tablesToCreate;
    result.columnsToAdd = diff.columnsToAdd;
    result.indexesToCreate = diff.indexesToCreate;
    result.metaRowsToWrite = updateMetaRowsToWrite(payload.meta);
    result.seedRowsSkipped = seed.skippedCount();
    result.extraTables = diff.extraTables;
    result.extraColumns = diff.extraColumns;
    result.errors = std::move(errors);
    result.warnings = std::move(warnings);
    return result;
}

// Throws when the preview has errors, when the backup fails or when the transaction fails. Once
// the commit has succeeded, a failing log no longer throws.
TemplateUpdateResult TemplateUpdateService::apply(const TemplateUpdateMessages& messages, TemplateUpdateMode mode,
                                                  const TemplateVersionPayload& payload,
                                                  const DbSession& session) const {
    // Checks the database as it is now, so a preview shown earlier is not relied on, and calling
    // apply without one is fine.
    const TemplateUpdatePreview checked = preview(messages, mode, payload, session);
    if (!checked.canApply) throw AppException(checked.errors.join(u'\n'));

    SqliteConnection& connection = *session.db()->connection();
    TemplateUpdateResult result;
    // Comes before the first write: if the backup throws, the update has not changed the database.
    result.backupPath = TemplateUpdateBackup::write(connection, session.path(), _nowMicros() / 1000);

    // Everything the transaction writes is settled before it begins.
    const Json& manifest = payload.manifest;
    const QString templateUid = payload.item.templateUid;
    const QString productUid = TemplateSchemaTools::productUidFromManifest(manifest);
    const QString familyUid = TemplateSchemaTools::templateFamilyUidFromManifest(manifest, templateUid);
    const QString version = payload.versionItem.version;
    // The manifest's fingerprint wins over a computed one. value_or evaluates its argument either
    // way, so the payload is hashed even when the manifest has the value.
    const QString schemaPrint =
        updateManifestText(manifest, "schema_fingerprint").value_or(TemplateSchemaTools::schemaFingerprint(payload.schema));
    const QString metaPrint =
        updateManifestText(manifest, "meta_fingerprint").value_or(TemplateSchemaTools::metaFingerprint(payload.meta));
    std::optional<QString> seedPrint = updateManifestText(manifest, "seed_fingerprint");
    // A payload without seed sections leaves the seed fingerprint unset, and templateFingerprint
    // receives it that way.
    if (!seedPrint && payload.seed.is_object() && !payload.seed.empty()) {
        seedPrint = TemplateSchemaTools::metaFingerprint(payload.seed);
    }
    // Needs the three fingerprints above. It is stored as the database's new line, which the next
    // safe update compares with its own starting fingerprint.
    const QString templatePrint = updateManifestText(manifest, "template_fingerprint")
                                      .value_or(TemplateSchemaTools::templateFingerprint(metaPrint, schemaPrint, seedPrint));
    const QSet<QString> declared = updateDeclaredReplaceableMetaTables(manifest, payload.meta);
    const qint64 oldSchemaVersion = updateReadAppMetaInt(connection, QStringLiteral("schema_version"));
    // Has to be taken before applySchema; afterwards the additions would already be there and the
    // log's counts would miss them.
    const Schema::Diff diff =
        Schema::collectSchemaDiff(connection, Schema::actualSchema(connection), payload.schema);
    // The log needs the old metadata rows, which the transaction is about to replace, so they are
    // copied here.
    const QHash<QString, TemplateUpdateLog::Rows> before = TemplateUpdateWriter::captureReplaceableMeta(connection);

    // IMMEDIATE takes the write lock at once, so no other connection can change the rows between
    // the reads and the writes below.
    connection.execute(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        // Runs first because the metadata and seed rows that follow may belong in tables or
        // columns this step adds.
        TemplateUpdateWriter::applySchema(connection, payload.schema);
        TemplateUpdateWriter::ensureRuntimeIndexes(connection);
        // Read under the write lock, after the schema step, from the rows
        // the writes below replace.
        const TemplateUserRows::Meta keep = mode == TemplateUpdateMode::safe
                                                ? TemplateUserRows::userMeta(connection, declared, payload.meta)
                                                : TemplateUserRows::Meta{};
        // In expert mode `keep` is empty, so none of the user's own metadata is held back from the
        // replacement.
        TemplateUpdateWriter::replaceTemplateMeta(connection, declared, payload.meta, keep);
        // Planned again under the lock instead of reusing the preview's plan. The write and the
        // record below share this one plan, so what is recorded agrees with what was written.
        const TemplateSeedRecord::Plan seed = TemplateSeedRecord::plan(connection, payload.seed);
        TemplateUpdateWriter::upsertSeedData(connection, payload.seed, seed);
        TemplateSeedRecord::recordUpdated(connection, payload.seed, seed);

        // ON CONFLICT(key) needs app_meta.key to be unique. Both key and value are bound, so
        // package texts never become part of the SQL.
        const auto upsert = [&](const char* key, const QString& value) {
            connection.execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                               {QString::fromLatin1(key), value});
        };
        upsert("product_uid", productUid);
        upsert("template_uid", templateUid);
        upsert("template_family_uid", familyUid);
        upsert("template_version", version);
        upsert("schema_fingerprint", schemaPrint);
        upsert("meta_fingerprint", metaPrint);
        // Without a seed fingerprint the row already stored, if there is one, stays as it is.
        if (seedPrint && !seedPrint->isEmpty()) upsert("seed_fingerprint", *seedPrint);
        upsert("template_fingerprint", templatePrint);
        const qint64 now = _nowMicros();
        // Each mode has its own stamp, so a safe update leaves the time of the last override in
        // place, and the reverse.
        upsert(mode == TemplateUpdateMode::safe ? "template_updated_at" : "template_override_at", updateLocalIso(now));
        // An existing version of 1 or more is kept, so 5 stays 5; a missing, unreadable or zero
        // one becomes 2.
        upsert("schema_version", QString::number(oldSchemaVersion >= 1 ? oldSchemaVersion : 2));
        // Milliseconds of this update, so the value changes with the clock from one update to the
        // next.
        upsert("meta_version", QString::number(now / 1000));
        // SQLite keeps user_version in the database file, so it is committed or rolled back with
        // the rest.
        connection.execute(QStringLiteral("PRAGMA user_version = 1;"));
        connection.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        try {
            // SQLite ends the transaction by itself after some errors, and a ROLLBACK would then
            // fail. The inner catch keeps such a failure from replacing the original one.
            if (connection.inTransaction()) connection.execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
        }
        // Passes on the error that broke the update, not one from the rollback.
        throw;
    }

    // The database is updated; a log that cannot be written is told, not
    // raised.
    const qint64 logStart = _nowMicros();
    // Uses a fresh time taken after the commit, so the log's name can carry a later stamp than the
    // backup's.
    const QString logPath = TemplateUpdateLog::pathFor(session.path(), logStart / 1000);
    try {
        TemplateUpdateLog::Header header;
        header.timestamp = updateLocalIso(logStart);
        header.dbPath = session.path();
        header.templateUid = templateUid;
        header.templateName = payload.item.name;
        header.templateVersion = version;
        header.mode = templateUpdateModeName(mode);
        header.backupPath = result.backupPath;
        header.tablesToCreate = diff.tablesToCreate;
        header.columnsToAdd = diff.columnsToAdd;
        header.indexesToCreate = diff.indexesToCreate;
        header.extraTables = diff.extraTables;
        header.extraColumns = diff.extraColumns;
        if (payload.seed.is_object()) {
            // Iterating the object visits its sections. The sum covers the payload's seed rows,
            // including those the plan left out.
            for (const Json& rows : payload.seed) {
                if (rows.is_array()) header.seedRows += qint64(rows.size());
            }
        }
        // `before` and the payload's metadata are the two sides of the row comparison in the log.
        TemplateUpdateLog::write(logPath, TemplateUpdateLog::build(header, before, payload.meta));
        // Set only after the write has succeeded, so a path in the result means the log was
        // written.
        result.logPath = logPath;
    } catch (const std::exception& error) {
        result.warning = messages.updateLogNotWritten(errorText(error));
    }
    return result;
}

/*
 * Keeps booking rules and their items in two SQLite tables, and derives from them delete checks
 * and indexes on the booking tables. Listing, creating, updating and deleting run ensureSchema
 * first, while findResourceUsage asks hasSchema before it lists anything. Listed rows pass through
 * _rulesFromRows, which fetches the items in batches and attaches them to their rules. One private
 * method turns the listed rules into index statements; the other index methods run those, compare
 * them with the indexes present, or take the names out of them.
 */
#include "application/resource_booking/resource_rule_repo.h"

#include "application/records/temporal_overlap_window.h"
#include "application/resource_booking/resource_booking_table.h"
#include "application/resource_booking/resource_rule_rows.h"
#include "data/db/db_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/stored_text_bound.h"
#include "data/sqlite/sql_quote.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The SQL texts below spell both table names out as well, so a rename has to change them together
// with these constants.
const QString kRuleTable = QStringLiteral("resource_rule");
const QString kItemTable = QStringLiteral("resource_rule_item");

// Only an absent text becomes NULL; an empty one is stored as empty text. Reading evens this out,
// since nullableString turns both into none.
SqlValue optionalText(const std::optional<QString>& text) { return text ? SqlValue(*text) : SqlValue(); }
SqlValue optionalInt(const std::optional<qint64>& value) { return value ? SqlValue(*value) : SqlValue(); }

}  // namespace

bool ResourceRuleRepo::isSafeIdent(const QString& name) {
    // \A and \z tie the match to the whole name; a closing $ would also accept a name followed by
    // a line break. "room_1" and "_x" pass; "1room", "a b" and the empty name do not.
    static const QRegularExpression safe(QStringLiteral(R"(\A[\p{L}_][\p{L}\p{N}_]*\z)"));
    return safe.match(name).hasMatch();
}

bool ResourceRuleRepo::isOptionalSafeIdent(const std::optional<QString>& name) {
    return !name || name->isEmpty() || isSafeIdent(*name);
}

void ResourceRuleRepo::ensureSchema() {
    // With the flag set, whether by an earlier run or by assumeSchemaEnsured, not one statement is
    // sent, which is what lets a read-only connection list rules.
    if (m_schemaEnsured) return;
    m_db.rawUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS resource_rule ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "name TEXT NOT NULL, "
                       "entity_key TEXT NOT NULL, "
                       "start_field TEXT NOT NULL, "
                       "end_field TEXT, "
                       "duration_field TEXT, "
                       "status_field TEXT, "
                       "filter_json TEXT, "
                       "enabled INTEGER NOT NULL DEFAULT 1, "
                       "conflict_policy TEXT NOT NULL DEFAULT 'blocking', "
                       "created_at TEXT, "
                       "updated_at TEXT)"));
    m_db.rawUpdate(
        QStringLiteral("CREATE TABLE IF NOT EXISTS resource_rule_item ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "rule_id INTEGER NOT NULL, "
                       "resource_entity_key TEXT NOT NULL, "
                       "resource_field TEXT NOT NULL, "
                       "required INTEGER NOT NULL DEFAULT 0, "
                       "prevent_delete INTEGER NOT NULL DEFAULT 1, "
                       "capacity INTEGER, "
                       "capacity_field TEXT, "
                       "usage_quantity_field TEXT, "
                       "sort_order INTEGER NOT NULL DEFAULT 0, "
                       "created_at TEXT, "
                       "updated_at TEXT, "
                       "FOREIGN KEY(rule_id) REFERENCES resource_rule(id) ON DELETE CASCADE)"));
    // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a column named only in the
    // statement above would not reach a file that already has the table. A new item column
    // therefore belongs in both places.
    _addColumnIfMissing(QStringLiteral("capacity_field"));
    _addColumnIfMissing(QStringLiteral("usage_quantity_field"));
    m_db.rawUpdate(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_resource_rule_entity ON resource_rule(entity_key, enabled, id)"));
    // The index has the same columns as the ORDER BY of the item query in _rulesFromRows, so
    // SQLite can find the items of a rule already in their sort order.
    m_db.rawUpdate(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_resource_rule_item_rule ON resource_rule_item(rule_id, sort_order, id)"));
    m_db.rawUpdate(
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_resource_rule_item_resource ON "
                       "resource_rule_item(resource_entity_key, prevent_delete, id)"));
    // Set last: if a statement above throws, the flag stays false and the next call runs
    // everything again. That is harmless, because each step skips what already exists.
    m_schemaEnsured = true;
}

void ResourceRuleRepo::_addColumnIfMissing(const QString& column) {
    // SQLite has no IF NOT EXISTS for ADD COLUMN and fails on a duplicate name, so the present
    // columns are read first.
    const SqlRows columns =
        m_db.rawQuery(QStringLiteral("PRAGMA table_info(") + quoteIdentifier(kItemTable) + QLatin1Char(')'));
    for (const SqlRow& row : columns) {
        if (row.value(QStringLiteral("name")).toText() == column) return;
    }
    // The column is TEXT without a default, so existing rows hold NULL in it, which reads back as
    // no field name. A column of another type or of another table needs its own statement.
    m_db.rawUpdate(QStringLiteral("ALTER TABLE ") + quoteIdentifier(kItemTable) + QStringLiteral(" ADD COLUMN ") +
                   quoteIdentifier(column) + QStringLiteral(" TEXT"));
}

bool ResourceRuleRepo::tableExists(const QString& name) {
    return !m_db.rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ? LIMIT 1"),
                          {name})
                .empty();
}

// Both tables are asked for, because a file with only one of them cannot be listed without
// creating the other.
bool ResourceRuleRepo::hasSchema() { return tableExists(kRuleTable) && tableExists(kItemTable); }

QList<ResourceRuleMeta> ResourceRuleRepo::listRules(bool enabledOnly) {
    // Even listing may write, since it can create the tables. On a read-only connection
    // assumeSchemaEnsured has to be called first.
    ensureSchema();
    return _rulesFromRows(StoredTextBound::read(m_db, QStringLiteral("resource_rule"),
                                                QStringLiteral("SELECT * FROM resource_rule") +
                                                    (enabledOnly ? QStringLiteral(" WHERE enabled = 1") : QString()) +
                                                    QStringLiteral(" ORDER BY name COLLATE NOCASE, id")));
}

QList<ResourceRuleMeta> ResourceRuleRepo::listRulesForEntity(const QString& entityKey) {
    ensureSchema();
    return _rulesFromRows(StoredTextBound::read(
        m_db, QStringLiteral("resource_rule"),
        QStringLiteral(
            "SELECT * FROM resource_rule WHERE entity_key = ? AND enabled = 1 ORDER BY name COLLATE NOCASE, id"),
        {entityKey}));
}

QList<ResourceRuleMeta> ResourceRuleRepo::_rulesFromRows(const SqlRows& rows) {
    if (rows.empty()) return {};
    QList<ResourceRuleMeta> rules;
    rules.reserve(static_cast<qsizetype>(rows.size()));
    SqlArgs ids;
    for (const SqlRow& row : rows) {
        rules.append(ResourceRuleRows::ruleFromRow(row));
        // The ids are passed on as the database gave them and serve as arguments of the item
        // queries below.
        if (!row.value(QStringLiteral("id")).isNull()) ids.push_back(row.value(QStringLiteral("id")));
    }
    QHash<qint64, QList<ResourceRuleItemMeta>> itemsByRule;
    // The items of every listed rule, in chunks below the host-parameter
    // limit; each chunk is ordered, and a rule's items all lie in its chunk.
    for (size_t first = 0; first < ids.size(); first += kItemQueryChunk) {
        // The last chunk takes what is left: 1200 ids make chunks of 500, 500 and 200.
        const size_t count = std::min(ids.size() - first, static_cast<size_t>(kItemQueryChunk));
        const SqlArgs chunk(ids.begin() + static_cast<qsizetype>(first),
                            ids.begin() + static_cast<qsizetype>(first + count));
        const SqlRows items = StoredTextBound::read(
            m_db, QStringLiteral("resource_rule_item"),
            QStringLiteral("SELECT * FROM resource_rule_item WHERE rule_id IN (") +
                sqlInPlaceholders(static_cast<qsizetype>(count)) + QStringLiteral(") ORDER BY rule_id, sort_order, id"),
            chunk);
        for (const SqlRow& row : items) {
            ResourceRuleItemMeta item = ResourceRuleRows::itemFromRow(row);
            // Appending keeps the order of the query, so each list comes out by sort_order and
            // then id without another sort.
            itemsByRule[item.ruleId].append(std::move(item));
        }
    }
    // A rule without items finds no entry in the hash and gets an empty list. The rules keep the
    // order of the rows passed in, whatever order the chunks were read in.
    for (ResourceRuleMeta& rule : rules) rule = rule.copyWith(itemsByRule.value(rule.id));
    return rules;
}

qint64 ResourceRuleRepo::createRule(const QString& name, const QString& entityKey, const QString& startField,
                                    const std::optional<QString>& endField, const std::optional<QString>& durationField,
                                    bool enabled, ResourceConflictPolicy conflictPolicy) {
    ensureSchema();
    // Taken once, so that created_at and updated_at of a new rule are equal.
    const QString now = EntityRepo::syncNowUtcIso();
    return StoredTextBound::insert(m_db,
        QStringLiteral("INSERT INTO resource_rule (name, entity_key, start_field, end_field, duration_field, "
                       "status_field, filter_json, enabled, conflict_policy, created_at, updated_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {name, entityKey, startField, optionalText(endField), optionalText(durationField), SqlValue(), SqlValue(),
         enabled ? 1 : 0, storedName(conflictPolicy), now, now});
}

void ResourceRuleRepo::updateRule(qint64 id, const QString& name, const QString& entityKey, const QString& startField,
                                  const std::optional<QString>& endField, const std::optional<QString>& durationField,
                                  bool enabled, ResourceConflictPolicy conflictPolicy) {
    ensureSchema();
    // created_at is not in the list and keeps its value, whereas status_field and filter_json are
    // set to NULL whatever they held. The items of the rule are not touched; they have their own
    // calls.
    StoredTextBound::update(m_db,
        QStringLiteral("UPDATE resource_rule SET name = ?, entity_key = ?, start_field = ?, end_field = ?, "
                       "duration_field = ?, status_field = ?, filter_json = ?, enabled = ?, conflict_policy = ?, "
                       "updated_at = ? WHERE id = ?"),
        {name, entityKey, startField, optionalText(endField), optionalText(durationField), SqlValue(), SqlValue(),
         enabled ? 1 : 0, storedName(conflictPolicy), EntityRepo::syncNowUtcIso(), id});
}

// Only rows of the two rule tables go. Indexes made on the booking table for this rule stay until
// dropUnneededBookingIndexes is called with their names.
void ResourceRuleRepo::deleteRule(qint64 id) {
    ensureSchema();
    // The items go first, whether or not the connection enforces foreign
    // keys; a failure between the two statements keeps both.
    withTransaction(m_db, [&] {
        m_db.rawDelete(QStringLiteral("DELETE FROM resource_rule_item WHERE rule_id = ?"), {id});
        m_db.rawDelete(QStringLiteral("DELETE FROM resource_rule WHERE id = ?"), {id});
    });
}

qint64 ResourceRuleRepo::createRuleItem(const ItemFields& item) {
    ensureSchema();
    const QString now = EntityRepo::syncNowUtcIso();
    return StoredTextBound::insert(m_db,
        QStringLiteral("INSERT INTO resource_rule_item (rule_id, resource_entity_key, resource_field, required, "
                       "prevent_delete, capacity, capacity_field, usage_quantity_field, sort_order, created_at, "
                       "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {item.ruleId, item.resourceEntityKey, item.resourceField, item.required ? 1 : 0, item.preventDelete ? 1 : 0,
         optionalInt(item.capacity), optionalText(item.capacityField), optionalText(item.usageQuantityField),
         item.sortOrder, now, now});
}

void ResourceRuleRepo::updateRuleItem(qint64 id, const ItemFields& item) {
    ensureSchema();
    // The row is chosen by the id argument, not by item.id. As rule_id is written too, the call
    // can move an item to another rule.
    StoredTextBound::update(m_db,
        QStringLiteral("UPDATE resource_rule_item SET rule_id = ?, resource_entity_key = ?, resource_field = ?, "
                       "required = ?, prevent_delete = ?, capacity = ?, capacity_field = ?, "
                       "usage_quantity_field = ?, sort_order = ?, updated_at = ? WHERE id = ?"),
        {item.ruleId, item.resourceEntityKey, item.resourceField, item.required ? 1 : 0, item.preventDelete ? 1 : 0,
         optionalInt(item.capacity), optionalText(item.capacityField), optionalText(item.usageQuantityField),
         item.sortOrder, EntityRepo::syncNowUtcIso(), id});
}

void ResourceRuleRepo::deleteRuleItem(qint64 id) {
    ensureSchema();
    m_db.rawDelete(QStringLiteral("DELETE FROM resource_rule_item WHERE id = ?"), {id});
}

QList<ResourceUsageRef> ResourceRuleRepo::findResourceUsage(const MetaRegistry& registry,
                                                            const QString& resourceEntityKey,
                                                            const SqlValue& resourceId) {
    // This must come before listRules, which would create the missing tables through ensureSchema.
    if (!hasSchema()) return {};
    QList<ResourceUsageRef> out;
    for (const ResourceRuleMeta& rule : listRules(true)) {
        const auto entity = registry.constFind(rule.entityKey);
        // A rule whose booking entity is not in the registry has no table name to count in, so it
        // is passed over and does not hold back a delete.
        if (entity == registry.constEnd()) continue;
        for (const ResourceRuleItemMeta& item : rule.items) {
            // The field name comes from a stored row and becomes part of the SQL text, so it has
            // to pass isSafeIdent first. The resource id is bound as an argument instead.
            if (!item.preventDelete || item.resourceEntityKey != resourceEntityKey || !isSafeIdent(item.resourceField))
                continue;
            const SqlRows rows = m_db.rawQuery(QStringLiteral("SELECT COUNT(*) AS count FROM ") +
                                                   quoteIdentifier(entity->tableName) + QStringLiteral(" WHERE ") +
                                                   quoteIdentifier(item.resourceField) + QStringLiteral(" = ?"),
                                               {resourceId});
            const qint64 count = rows.empty() ? 0 : rows.front().value(QStringLiteral("count")).toInteger().value_or(0);
            // Items without bookings leave no entry, so an empty result means that no enabled rule
            // counted here refuses the delete. Two items on different fields give two entries,
            // each with its own count.
            if (count >= 1) out.append(ResourceUsageRef{rule.entityKey, item.resourceField, count});
        }
    }
    return out;
}

namespace {

// Each statement names its index right after these words, quoted.
const QString kCreateIndexLead = QStringLiteral("CREATE INDEX IF NOT EXISTS ");

}  // namespace

// Empty when the statement has another shape.
QString ResourceRuleRepo::createdIndexName(const QString& statement) {
    // The comparison is exact, so a statement with other spacing or letter case gives an empty
    // name. The lead has to match the words the booking window writes.
    if (!statement.startsWith(kCreateIndexLead)) return {};
    const qsizetype open = kCreateIndexLead.size();
    if (statement.mid(open, 1) != QStringLiteral("\"")) return {};
    QString name;
    for (qsizetype i = open + 1; i < statement.size(); ++i) {
        if (statement.at(i) == QLatin1Char('"')) {
            // Inside a quoted SQL identifier a doubled quote stands for one quote. The name
            // written "a""b" is read as a"b: the first quote of the pair is added, the second
            // skipped, and the next single quote ends the name.
            if (i + 1 < statement.size() && statement.at(i + 1) == QLatin1Char('"')) {
                name += QLatin1Char('"');
                ++i;
                continue;
            }
            return name;
        }
        name += statement.at(i);
    }
    // The text ended before a closing quote, so the part read so far is not returned as a name.
    return {};
}

QStringList ResourceRuleRepo::bookingIndexStatements(const MetaRegistry& registry) {
    return _bookingIndexStatements(registry, true);
}

QStringList ResourceRuleRepo::_bookingIndexStatements(const MetaRegistry& registry, bool enabledOnly) {
    QStringList statements;
    for (const ResourceRuleMeta& rule : listRules(enabledOnly)) {
        const auto entity = registry.constFind(rule.entityKey);
        if (entity == registry.constEnd()) continue;
        ResourceBookingTable table(m_db, *entity);
        for (const ResourceRuleItemMeta& item : rule.items) {
            // An item for which the table offers no overlap window adds no statements.
            if (const auto window = table.overlapWindow(rule, item)) {
                // Items or rules that book the same table through the same fields can ask for the
                // same index; comparing the whole text keeps the first and drops the repeats.
                for (const QString& statement : window->window.ensureIndexStatements())
                    if (!statements.contains(statement)) statements << statement;
            }
        }
    }
    return statements;
}

QStringList ResourceRuleRepo::missingBookingIndexStatements(const MetaRegistry& registry) {
    const QStringList statements = bookingIndexStatements(registry);
    if (statements.isEmpty()) return {};
    QSet<QString> present;
    // Indexes that SQLite makes by itself for UNIQUE or PRIMARY KEY have no SQL text and are left
    // out.
    for (const SqlRow& row :
         m_db.rawQuery(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL")))
        present.insert(row.at(0).toText());
    QStringList missing;
    // Only names are compared, not definitions: an index of the right name over other columns
    // counts as present. If the columns of an index change, its name has to change too, or the new
    // one is not built.
    for (const QString& statement : statements)
        if (!present.contains(createdIndexName(statement))) missing << statement;
    return missing;
}

void ResourceRuleRepo::ensureBookingIndexes(const MetaRegistry& registry) {
    // Each statement carries IF NOT EXISTS, so running this again leaves existing indexes alone.
    for (const QString& statement : bookingIndexStatements(registry)) m_db.rawUpdate(statement);
}

QSet<QString> ResourceRuleRepo::bookingIndexNames(const MetaRegistry& registry, bool enabledOnly) {
    QSet<QString> names;
    for (const QString& statement : _bookingIndexStatements(registry, enabledOnly))
        names.insert(createdIndexName(statement));
    // createdIndexName answers an unreadable statement with an empty name, which must not reach a
    // caller that drops indexes by name.
    names.remove(QString());
    return names;
}

void ResourceRuleRepo::dropUnneededBookingIndexes(const MetaRegistry& registry, const QSet<QString>& made) {
    if (made.isEmpty()) return;
    // Worked out from the rules as they are stored now, so `made` has to be collected before a
    // rule is changed, disabled or deleted, and this called after it. An index shared with another
    // enabled rule is still in this set and stays.
    const QSet<QString> needed = bookingIndexNames(registry, true);
    for (const QString& name : made) {
        if (needed.contains(name)) continue;
        // IF EXISTS matters because a name in `made` tells only that a rule called for the index;
        // it may not have been built yet.
        m_db.rawUpdate(QStringLiteral("DROP INDEX IF EXISTS ") + quoteIdentifier(name));
    }
}

/*
 * Reads the child rows of one parent for a grid, in full through read or only for given keys
 * through readChanges. Both build their filters with conditions, so a row that has stopped
 * matching is missing from the changes just as it would be from a full read. When conditions finds
 * that no child can match, the child table is not queried. Labels are resolved per pair of target
 * entity and label path, so lookup columns with the same pair share one call.
 */
#include "application/records/relation_rows_reader.h"

#include "data/sqlite/table_schema.h"

#include "application/relations/relation_refresh_plan.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/label_keys.h"
#include "data/sqlite/sql_quote.h"
#include "application/records/grid_filter_utils.h"

#include <QPair>

namespace {

using Json = MetaJson::Json;

// Integers and reals stay numbers in the filter; everything else is sent as text. Nulls have no
// form of their own here, so conditions drops them beforehand.
Json valueJson(const SqlValue& value) {
    if (value.isInteger()) return static_cast<std::int64_t>(*value.asInteger());
    if (value.isReal()) return *value.asReal();
    return MetaJson::toUtf8(value.toText());
}

Json listJson(const SqlArgs& values) {
    Json out = Json::array();
    for (const SqlValue& value : values) out.push_back(valueJson(value));
    return out;
}

// The order is that of the hash set, so arbitrary; the results serve only as list conditions and
// label keys, where it does not matter.
SqlArgs keyArgs(const QSet<qint64>& keys) {
    SqlArgs args;
    args.reserve(static_cast<size_t>(keys.size()));
    for (const qint64 key : keys) args.push_back(SqlValue(key));
    return args;
}

// Lookup columns grouped by the pair of target and label path that names
// their keys.
using LabelGroups = QHash<QPair<QString, QString>, QStringList>;

// Two columns that point to the same entity with the same label field land in one group; with
// different label fields they form two. Columns that are not lookups are left out.
LabelGroups labelGroups(const EntityMeta& child, const QStringList& columns) {
    LabelGroups groups;
    for (const QString& column : columns) {
        const LookupFieldMeta* lookup = RelationRefreshPlan::lookupOf(child, column);
        if (!lookup) continue;
        QStringList& group = groups[qMakePair(lookup->lookupEntity, lookup->labelField)];
        if (!group.contains(column)) group.append(column);
    }
    return groups;
}

}  // namespace

// The primary key is asked for even if the preset does not show it: readChanges files its rows
// under it.
QStringList RelationRowsReader::columns(const EntityMeta& child, const ViewPreset& preset) {
    return EntityRepoQueryBuilder::orderedUnique(QStringList{child.primaryKey, child.keyField} + preset.columns());
}

bool RelationRowsReader::keyIsRowid(EntityRepo& repo, const EntityMeta& entity) {
    const std::shared_ptr<const TableSchema> schema = repo.executor().schemaOf(entity.tableName);
    const QString alias = schema ? schema->rowidAlias() : QString();
    // Without a schema or a rowid alias the answer is no. Case is ignored because SQLite column
    // names do not depend on it.
    return !alias.isEmpty() && alias.compare(entity.primaryKey, Qt::CaseInsensitive) == 0;
}

// No value means that no child can match and the query should be skipped, which differs from an
// empty list of filters, a query without limits.
std::optional<QList<FilterSpec>> RelationRowsReader::conditions(EntityRepo& repo, const EntityMeta& child,
                                                                const Request& request) {
    if (!request.parentValue || request.parentValue->isNull()) return std::nullopt;
    const SqlValue& parent = *request.parentValue;
    QList<FilterSpec> conditions;
    if (request.via) {
        const RelationVia& via = *request.via;
        const EntityMeta& link = repo.meta(via.viaEntity);
        // The link entity is read first, and its child keys become a list condition: if parent 5
        // has link rows holding 11 and 12, the children are those whose foreign key is in [11,
        // 12].
        const SqlTable links =
            repo.list({via.viaChildField}, link.entityKey,
                      AndFilter{{FilterSpec{via.viaParentField, FilterOp::Eq, valueJson(parent)}}}, link.defaultSort)
                .rows;
        SqlArgs childKeys;
        // Column 0 is the only one asked for. Null links are left out, since valueJson would turn
        // them into text.
        for (qsizetype r = 0; r < links.size(); ++r)
            if (links.type(r, 0) != SqlValue::Type::Null) childKeys.push_back(links.value(r, 0));
        if (childKeys.empty()) return std::nullopt;
        conditions << FilterSpec{request.foreignKey, FilterOp::InList, listJson(childKeys)};
    } else {
        conditions << FilterSpec{request.foreignKey, FilterOp::Eq, valueJson(parent)};
    }
    // The extra filter and the preset's filters join the same list, which the callers combine with
    // AND, so they can only narrow the relation.
    if (request.extraFilter) conditions << *request.extraFilter;
    conditions << buildGridPresetFilters(repo, child, request.preset);
    return conditions;
}

RecordRows::ColumnLabels RelationRowsReader::labelsFor(EntityRepo& repo, const EntityMeta& child,
                                                       const QStringList& columns, const SqlTable& table) {
    RecordRows::ColumnLabels labels;
    const LabelGroups groups = labelGroups(child, columns);
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        // Gathers the keys of all the group's columns, so that one call resolves them together.
        const SqlArgs keys = labelKeysOf(table, it.value());
        // Columns without keys get no entry in the result.
        if (keys.empty()) continue;
        auto resolved = std::make_shared<const SqlValueMap>(repo.resolveLabels(it.key().first, keys, it.key().second));
        // The group's columns share one map rather than holding a copy each.
        for (const QString& column : it.value()) labels.insert(column, resolved);
    }
    return labels;
}

RelationRowsReader::Result RelationRowsReader::read(EntityRepo& repo, const Request& request) {
    const EntityMeta& child = repo.meta(request.childEntityKey);
    Result result;
    // The key kinds the grid's later refreshes rely on, each entity once.
    QStringList entities{child.entityKey};
    for (const QString& column : request.preset.columns())
        if (const LookupFieldMeta* lookup = RelationRefreshPlan::lookupOf(child, column))
            entities << lookup->lookupEntity;
    for (const QString& key : entities) {
        // Skips what the caller already knows and what this loop has done, as several lookups may
        // point to one entity.
        if (request.checkedKeys.contains(key) || result.checkedKeys.contains(key)) continue;
        // A lookup may name an entity that is not registered; it is passed over before its meta is
        // asked for.
        if (!repo.registry().contains(key)) continue;
        // Marked whatever the outcome, so an entity in checkedKeys but not in rowidKeyed is known
        // to have another kind of key.
        result.checkedKeys.insert(key);
        if (keyIsRowid(repo, repo.meta(key))) result.rowidKeyed.insert(key);
    }

    const std::optional<QList<FilterSpec>> filters = conditions(repo, child, request);
    // The key kinds gathered above still go back, with empty rows and childQueried false.
    if (!filters) return result;
    const QStringList names = columns(child, request.preset);
    const SortSpec sort = request.preset.sort().value_or(child.defaultSort);
    SqlTable table = repo.list(names, child.entityKey, AndFilter{*filters}, sort).rows;
    result.childQueried = true;
    RecordRows::ColumnLabels labels;
    // Labels are collected before the table is moved into the rows below.
    if (!child.lookups.isEmpty()) labels = labelsFor(repo, child, request.preset.columns(), table);
    result.rows = RecordRows(std::move(table), labels);
    return result;
}

// The two parts are independent: `childKeys` re-reads rows, while `labelKeys` (column name to
// target keys) resolves labels even when no row is read.
RelationRowsReader::Changes RelationRowsReader::readChanges(EntityRepo& repo, const Request& request,
                                                            const QSet<qint64>& childKeys,
                                                            const QHash<QString, QSet<qint64>>& labelKeys) {
    const EntityMeta& child = repo.meta(request.childEntityKey);
    Changes changes;
    if (!childKeys.isEmpty()) {
        // Without conditions no row is added, so every key asked for counts as having left the
        // grid.
        if (std::optional<QList<FilterSpec>> filters = conditions(repo, child, request)) {
            *filters << FilterSpec{child.primaryKey, FilterOp::InList, listJson(keyArgs(childKeys))};
            const QStringList names = columns(child, request.preset);
            const SqlTable table =
                repo.list(names, child.entityKey, AndFilter{*filters}, SortSpec{child.primaryKey, true}).rows;
            changes.labels = labelsFor(repo, child, request.preset.columns(), table);
            for (qsizetype r = 0; r < table.size(); ++r) {
                const SqlRow row = table[r].toRow();
                // Rows keep their values as read, with the labels apart in changes.labels, which
                // is the form RecordRows::patched takes.
                changes.rows.insert(row.value(child.primaryKey).toInteger().value_or(0), row);
            }
        }
    }
    // Labels of changed target records: one call per target and label path.
    LabelGroups groups;
    // Keys of columns in the same group are united: {1, 2} from one and {2, 3} from another are
    // resolved as 1, 2 and 3 in a single call.
    QHash<QPair<QString, QString>, QSet<qint64>> keysByGroup;
    for (auto it = labelKeys.constBegin(); it != labelKeys.constEnd(); ++it) {
        const LookupFieldMeta* lookup = RelationRefreshPlan::lookupOf(child, it.key());
        if (!lookup) continue;
        const auto group = qMakePair(lookup->lookupEntity, lookup->labelField);
        groups[group].append(it.key());
        keysByGroup[group] += it.value();
    }
    for (auto it = groups.constBegin(); it != groups.constEnd(); ++it) {
        const SqlArgs keys = keyArgs(keysByGroup.value(it.key()));
        SqlValueMap resolved = repo.resolveLabels(it.key().first, keys, it.key().second);
        // A key without a record any more shows itself again.
        for (const SqlValue& key : keys) resolved.try_emplace(key, SqlValue());
        for (const QString& column : it.value()) {
            // Starts from the labels found for the rows read above, so these are not lost when the
            // column gets its new map. The known map is const and may be shared with other
            // columns, hence the copy.
            SqlValueMap merged;
            if (const auto known = changes.labels.value(column)) merged = *known;
            // Assigns rather than inserts, so that the fresh result wins over a known label, also
            // when it is the null that makes a key show itself.
            for (const auto& [key, label] : resolved) merged.insert_or_assign(key, label);
            changes.labels.insert(column, std::make_shared<const SqlValueMap>(std::move(merged)));
        }
    }
    return changes;
}

#pragma once

#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "domain/meta/cross_filter_group.h"
#include "domain/meta/entity_meta.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <unordered_map>

class DbExecutor;
class EntityRepo;

struct SqlValueHash {
    size_t operator()(const SqlValue& value) const;
};
// Key to label (or key to value); keys compare by type and value.
using SqlValueMap = std::unordered_map<SqlValue, SqlValue, SqlValueHash>;

// The LEFT JOIN chain that walks a dotted lookup path from the table "b0".
struct PathJoin {
    QString baseAlias;
    QString joinClauses;
    QString lastAlias;
    QString lastField;
};

// Turns lookup keys into labels and dotted lookup paths into keys or values.
// Statements are built from the registry, every name quoted, every value
// bound. Key lists are bound one "?" per key in statements of at most
// kMaxKeysPerStatement keys, so any number of keys resolves; every level of a
// label path costs one statement per chunk, never one per row.
//
// A label taken from a secret field (display format "pass") is the
// secret's mask, at the end of a dotted path and among alternatives too, so
// no caller ever gets a secret as a label.
//
// Entities missing from the registry fail in EntityRepo::meta, also in the
// middle of a path; a path segment that is not a lookup gives no result.
// Recursion is bounded by the number of path segments, so cycles in the
// lookup graph cannot loop. Borrows the executor and the repository.
class EntityRepoLabelResolver {
public:
    static constexpr int kMaxKeysPerStatement = 500;

    EntityRepoLabelResolver(DbExecutor& executor, const EntityRepo& repo);

    SqlValueMap resolveLabels(const QString& entityKey, const SqlArgs& keys, const QString& labelPath);
    SqlArgs resolveIdsByPath(const QString& entityKey, const QString& fieldPath, const SqlValue& value);
    SqlArgs resolveIdsByAnyPath(const QString& entityKey, const QStringList& paths, bool like, const SqlValue& value);
    SqlValue resolveBToA(const BToAResolver& resolver, const SqlValue& key);
    SqlValue getFieldValue(const QString& entityKey, const SqlValue& key, const QString& fieldPath);
    // The statement getFieldValue runs (none when the path leads nowhere),
    // and getFieldValue with it.
    std::optional<QString> getFieldValueSql(const QString& entityKey, const QString& fieldPath) const;
    SqlValue getFieldValueWith(const QString& sql, const SqlValue& key);
    SqlValue resolveFieldByPath(const QString& entityKey, const SqlValue& key, const QString& path);
    std::optional<PathJoin> buildPathJoin(const QString& entityKey, const QString& path) const;

    // A formula expression for use with the alias "t": trimmed, one trailing
    // ";" dropped, "{t}." turned into "t.".
    static QString normalizeBulkExprForAlias(const QString& expression);

private:
    SqlValueMap labelsOfAlternatives(const EntityMeta& entity, const SqlArgs& keys, const QString& path);
    SqlValueMap labelsOfName(const EntityMeta& entity, const SqlArgs& keys, const QString& name);
    SqlValueMap labelsThroughLookup(const EntityMeta& entity, const SqlArgs& keys, const QString& path);
    // Runs `head` + "(?, ...)" + `tail` for every chunk of keys; all rows.
    SqlRows queryInChunks(const QString& head, const QString& tail, const SqlArgs& keys);
    // The same statements, each chunk's rows handed to `visit` in the
    // compact table form as they are read.
    void visitInChunks(const QString& head, const QString& tail, const SqlArgs& keys,
                       const std::function<void(const SqlTable&)>& visit);
    // The statement finding keys by a plain or dotted path; none when the
    // path walks through a field that is not a lookup.
    std::optional<QString> idsByPathSql(const EntityMeta& entity, const QString& path, const QString& comparison) const;
    // The last segment's value (as `as`) of the record whose `keyColumn`
    // is bound.
    static QString valueByJoinSql(const EntityMeta& entity, const PathJoin& join, const QString& as,
                                  const QString& keyColumn);
    SqlValue firstValue(const QString& sql, const SqlValue& key, const QString& column);

    DbExecutor& m_executor;
    const EntityRepo& m_repo;
};

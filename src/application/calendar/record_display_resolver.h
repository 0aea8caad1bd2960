#pragma once

#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

class DbExecutor;
class RecordColumnCache;

// One choice of a card field picker: a field path and its label.
struct RecordDisplayFieldOption {
    QString fieldPath;
    QString label;

    bool operator==(const RecordDisplayFieldOption&) const = default;
};

// The display texts of one record: path to text, in the order of the paths
// asked for, only paths with a non-empty text.
class RecordDisplayTexts {
public:
    void set(const QString& path, const QString& text);
    // The text of a path, or the empty text.
    QString value(const QString& path) const;
    bool contains(const QString& path) const;
    const std::vector<std::pair<QString, QString>>& entries() const { return m_entries; }

    bool operator==(const RecordDisplayTexts&) const = default;

private:
    std::vector<std::pair<QString, QString>> m_entries;
};

// Turns values of a record into the short texts a person reads: a plain
// field formatted by its type, a lookup field as the label of the record it
// points to, and a lookup path ("client.city") walked through the lookups to
// a field of a related record. A lookup's label field holds one or more label
// paths separated by "|"; a record's label is their non-empty texts joined by
// a blank, or the raw id when none has one.
//
// Every name goes into SQL only when it is a safe identifier, and quoted; ids
// are bound. On its own the resolver reads one value per path step and record
// (resolveFields); resolveRows resolves many records with a few chunked
// queries per lookup and step, giving the same texts. SQL errors reach the
// caller. Borrows the executor and the registry.
class RecordDisplayResolver {
public:
    // `languageCode` chooses the words of booleans: English for "en" and any
    // language but Russian; Russian for "ru" or none.
    RecordDisplayResolver(DbExecutor& executor, const MetaRegistry& registry, std::optional<QString> languageCode);
    ~RecordDisplayResolver();

    // The texts of the paths (each trimmed; empty paths skipped) for one row
    // of `entity`.
    RecordDisplayTexts resolveFields(const QStringList& paths, const EntityMeta& entity, const SqlRow& row);
    // resolveFields for each row, with the lookups of all rows read together
    // in chunks; labels read here are kept for later calls of this resolver.
    std::vector<RecordDisplayTexts> resolveRows(const QStringList& paths, const EntityMeta& entity,
                                                const SqlRows& rows);
    // The same for the rows `rows` of a query result, as one text per row and
    // path: the entry for row i and path k, at i * paths.size() + k, is
    // resolveFields(paths, entity, row i).value(paths[k]) (empty when there
    // is none). Each path is looked at once, not once per row.
    std::vector<QString> resolveTable(const QStringList& paths, const EntityMeta& entity, const SqlTable& table,
                                      const std::vector<qsizetype>& rows);

    // The columns a row must hold to resolve the paths: each path's first
    // segment when it is a safe identifier and a field of the entity; each
    // once, in first-use order.
    static QStringList storageFieldsFor(const EntityMeta& entity, const QStringList& paths);
    // The paths a calendar card of the entity can show, with their labels:
    // the visible fields, then each lookup and its label paths.
    static QList<RecordDisplayFieldOption> cardFieldOptions(const EntityMeta& entity, const MetaRegistry& registry);

    // A value as shown for its field (none: the value's text).
    static QString formatValue(const FieldMeta* field, const SqlValue& value,
                               const std::optional<QString>& languageCode);

    static constexpr int kMaxKeysPerStatement = 500;

private:
    struct PathPlan;
    // How each path resolves, worked out once for many rows.
    std::vector<PathPlan> planPaths(const QStringList& paths, const EntityMeta& entity) const;
    // The text of a planned path for a row whose value of the plan's column
    // is `value`.
    QString planText(PathPlan& plan, const SqlValue& value);
    // Reads in advance the labels the planned lookups need for `columnValues`
    // (the value of each plan's column in every row, by plan).
    void prefetchPlans(const std::vector<PathPlan>& plans, const std::vector<SqlArgs>& columnValues);

    SqlValue resolveSingleField(const EntityMeta& entity, const SqlRow& row, const QString& name);
    SqlValue resolveLookupPath(const EntityMeta& entity, const SqlRow& row, const QString& path);
    SqlValue resolveLabel(const QString& entityKey, const SqlValue& id, const QString& labelField);
    SqlValue resolveLabelPath(const EntityMeta& entity, const SqlValue& id, const QString& labelPath);
    // The column's value of the record with that primary key; none without
    // such a record.
    SqlValue columnValue(const EntityMeta& entity, const QString& column, const SqlValue& id);
    const FieldMeta* fieldMetaForPath(const EntityMeta& entity, const QString& path) const;

    // Reads in advance, for all the ids at once, what resolveLabel and
    // resolveLabelPath will ask for.
    void prefetchLabel(const QString& entityKey, const SqlArgs& ids, const QString& labelField);
    void prefetchLabelPath(const EntityMeta& entity, const SqlArgs& ids, const QString& labelPath);

    DbExecutor& m_executor;
    const MetaRegistry& m_registry;
    std::optional<QString> m_languageCode;
    std::unique_ptr<RecordColumnCache> m_cache;
};

// The segments of a path: split at ".", empty segments dropped.
QStringList recordPathSegments(const QString& path);
// The label paths of a lookup's label field: split at "|", each trimmed,
// empty ones dropped.
QStringList recordLabelPaths(const QString& labelField);

#pragma once

#include "data/repositories/grid_text_filter.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/and_filter.h"
#include "domain/meta/entity_meta.h"
#include "domain/meta/sort_order.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The SQL text of the record reads, built from an entity's metadata and the
// columns its table has. Every name is quoted by quoteIdentifier; formula and
// join texts are the user's SQL and are placed as they are, with "{t}"
// replaced by the table's alias. Every value is bound.
class EntityRepoQueryBuilder {
public:
    struct Statement {
        QString sql;
        SqlArgs args;
    };

    // What `list` asks for besides the entity.
    struct ListRequest {
        QStringList columns;
        std::optional<AndFilter> filter;
        SortSpec sort;
        QStringList searchFields;
        QList<FilterSpec> searchOrFilters;
        std::optional<QString> searchText;
        // Applied together with everything above.
        std::optional<GridTextFilter> gridText;
        // False: the rows come in no particular order (the caller orders
        // them by `sort` itself).
        bool ordered = true;
    };

    static QString q(const QString& name);
    static QString qAlias(const QString& alias, const QString& name);
    // A dotted name, a column of the table or a formula of the entity.
    static bool isDirectFieldAvailable(const EntityMeta& entity, const QString& name, const QStringList& columns);
    static QString selectExprForColumn(const EntityMeta& entity, const QString& name, const QString& alias);
    // True when the expression holds the keyword AS, followed by anything, at
    // parenthesis depth 0 outside quotes, bracketed names and comments.
    static bool hasExplicitAlias(const QString& expression);
    // Where that keyword AS starts; none without one.
    static std::optional<qsizetype> explicitAliasStart(const QString& expression);
    static QString fromExpr(const EntityMeta& entity, const QString& alias, const QStringList& joinKeys);
    static QStringList collectJoinKeys(const EntityMeta& entity, const QStringList& selectedColumns,
                                       const std::optional<AndFilter>& filter, const SortSpec& sort);
    // The expression a condition or the sort uses for a field (alias "t").
    static QString filterExpr(const EntityMeta& entity, const QString& name);
    // The names in order, each once.
    static QStringList orderedUnique(const QStringList& names);

    // The statement of `list`; none when no column is left to select.
    static std::optional<Statement> buildList(const EntityMeta& entity, const QStringList& tableColumns,
                                              const ListRequest& request);
    // The statement of `getById`; none when no column is left to select.
    static std::optional<Statement> buildGetById(const EntityMeta& entity, const QStringList& tableColumns,
                                                 const SqlValue& id);
    // The records `getById` reads, the key first, for primary keys in
    // (?, ?], in key order and `limit` at most. None when the key cannot be
    // read or a selected name is a formula or no column of the table (its
    // value may come from other rows or tables).
    static std::optional<QString> buildGetByKeyRange(const EntityMeta& entity, const QStringList& tableColumns,
                                                     int limit);

private:
    // The names `getById` selects: the key, then the fields, each once, that
    // can be read.
    static QStringList getByIdNames(const EntityMeta& entity, const QStringList& tableColumns);
};

#pragma once

#include "data/sqlite/sql_row.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

struct EntityMeta;

// Named values a stored action's SQL may use: the record's columns and the
// system entries beginning with an underscore (`_id`, `_now_iso`, ...).
using ActionContext = QMap<QString, SqlValue>;
// A context holding the columns of a row.
ActionContext actionContextOf(const SqlRow& row);
// Keys of the field-change runs one top-level action call has started.
using CascadeGuard = QSet<QString>;

// Stored action SQL with its named parameters turned into bound values.
struct PreparedActionSql {
    QString sql;
    SqlArgs args;
};

// Stored action SQL with its named parameters turned into "?", and their
// names in the order of the placeholders.
struct NamedActionSql {
    QString sql;
    QStringList names;
};

// The record and field an UPDATE statement writes, and its condition.
struct ActionSqlTarget {
    QString entityKey;
    std::optional<QString> fieldName;
    QString where;
};

// The records a DELETE statement removes.
struct ActionSqlDeleteTarget {
    QString entityKey;
    QString where;
};

// The table an INSERT or REPLACE statement writes, and whether it may
// replace rows that exist (REPLACE, INSERT OR REPLACE).
struct ActionSqlInsertTarget {
    QString entityKey;
    bool replaces = false;
};

// Text work on stored action SQL. Values never enter the SQL text: every
// named parameter becomes "?" with its value bound in order.
class MetaActionSql {
public:
    // last_insert_rowid() becomes :_created_id while the context holds a
    // created id; {t}."name" becomes :name; then every :name outside quoted
    // text becomes "?" bound to the context's value (null when absent).
    static PreparedActionSql prepareSql(const QString& sql, const ActionContext& context);
    // Only the {t}."name" rewrite and the binding (used for WHERE texts).
    static PreparedActionSql bindNamed(const QString& sql, const ActionContext& context);
    // {t}."name" -> :name ("" in the quoted name reads as one quote).
    static QString replaceTableRefs(const QString& sql);
    // Every :name outside quoted text and comments becomes "?"; a name is a
    // letter or "_" followed by the rest of its word.
    static NamedActionSql parameterize(const QString& sql);
    // The values of the names from the context, null when absent.
    static SqlArgs argsFor(const QStringList& names, const ActionContext& context);

    // The position of the first WHERE at parenthesis depth zero and outside
    // quotes, from `start` on; none when there is none.
    static std::optional<qsizetype> findTopLevelWhere(const QString& sql, qsizetype start = 0);
    // UPDATE "table" SET "column" = ... WHERE ...: the entity whose table it
    // is (first in key order), the first assigned column and the condition.
    static std::optional<ActionSqlTarget> inferTargetFromSql(const QString& sql,
                                                             const QMap<QString, EntityMeta>& registry);
    // DELETE FROM "table" WHERE ...
    static std::optional<ActionSqlDeleteTarget> inferDeleteFromSql(const QString& sql,
                                                                   const QMap<QString, EntityMeta>& registry);
    // INSERT [OR <conflict>] INTO "table" ... or REPLACE INTO "table" ...
    static std::optional<ActionSqlInsertTarget> inferInsertFromSql(const QString& sql,
                                                                   const QMap<QString, EntityMeta>& registry);
    // True when the text holds at most one statement: after its first ";"
    // only blanks, comments and semicolons follow.
    static bool isOneStatement(const QString& sql);
    // The prepared statement narrowed to the given primary keys; an empty
    // statement for no ids.
    static PreparedActionSql restrictUpdateToIds(const PreparedActionSql& prepared, const QString& primaryKey,
                                                 const QList<SqlValue>& ids);
    // {i} -> i, {n} and {N} -> n, a whole word N -> n, table refs -> :name.
    static QString normalizeInsertExpr(const QString& expr);
    // Only the repeat tokens: {i} -> i, {n} and {N} -> n, a whole word N -> n.
    static QString replaceRepeatTokens(const QString& expr);
    // Text trimmed, one trailing ";" removed, trimmed again.
    static QString trimStatement(const QString& text);
};

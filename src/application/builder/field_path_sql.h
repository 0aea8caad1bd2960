#pragma once

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace builder {

// A row a field-path node reads from: the root record, a record reached
// through a lookup column of its parent row, or the child records of a
// collection of its parent row. Shared by every node of one table visit.
struct PathSqlRow {
    // None for the root record.
    std::shared_ptr<const PathSqlRow> parent;
    // The lookup column in the parent row; for a collection, the child
    // table's foreign key.
    QString column;
    // The table the row is read from (the child table for a collection).
    QString table;
    // The row's primary key column (unused for a collection).
    QString primaryKey;

    // A column of this row: `{t}."c"` at the root, the lookup expression
    // itself for the primary key, else a subquery on the looked-up row.
    QString columnSql(QStringView column) const;
    // The expression of this row's primary key.
    QString keySql() const;
    // The subquery reading `column` of this row (`{t}."c"` at the root).
    QString valueSql(QStringView column) const;
};

// A node's SQL in the {t} form, kept as the row it reads from and what it
// reads there, and written out only when asked for: a tree holds tens of
// thousands of nodes whose texts repeat the subqueries of their rows.
// Converts to QString, so it reads like the text it stands for.
class PathSql {
public:
    enum class Kind : quint8 { none, text, column, formula, count, sum, min, max };

    PathSql() = default;
    // A fixed text (a root formula).
    static PathSql text(QString sql);
    // A column of `row`.
    static PathSql column(std::shared_ptr<const PathSqlRow> row, QString column);
    // A formula of the looked-up `row`, evaluated on that row.
    static PathSql formula(std::shared_ptr<const PathSqlRow> row, QString expr);
    // An aggregate over the child rows of `collection`: of the column
    // `field`, or of `formula` when given (Count takes neither).
    static PathSql aggregate(Kind kind, std::shared_ptr<const PathSqlRow> collection, QString field = {},
                             std::optional<QString> formula = std::nullopt);

    Kind kind() const { return m_kind; }
    bool isEmpty() const { return m_kind == Kind::none || (m_kind == Kind::text && m_text.isEmpty()); }
    // The SQL text; empty for none.
    QString toString() const;
    operator QString() const { return toString(); }

    friend bool operator==(const PathSql& a, const PathSql& b) { return a.toString() == b.toString(); }
    friend bool operator==(const PathSql& a, const QString& b) { return a.toString() == b; }

private:
    Kind m_kind = Kind::none;
    std::shared_ptr<const PathSqlRow> m_row;
    // The column or field name, the formula, or the fixed text.
    QString m_text;
    QString m_formula;
    bool m_hasFormula = false;
};

}  // namespace builder

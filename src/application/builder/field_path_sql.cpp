/*
 * Writes the SQL of a node by climbing its chain of rows. Each looked-up row is matched by the
 * value its parent holds in the lookup column, so subqueries nest until the root, where {t} stands
 * for the table. PathSql only stores the parts, and toString() assembles them anew on each call.
 */
#include "application/builder/field_path_sql.h"

#include "application/builder/field_path_text.h"
#include "data/sqlite/sql_quote.h"

namespace builder {

// With a root lookup "customer" to table "customers" keyed by "id", the name "city" gives (SELECT
// "city" FROM "customers" WHERE "id" = {t}."customer").
QString PathSqlRow::valueSql(QStringView name) const {
    if (!parent) return concatText({u"{t}.", quoteIdentifier(name)});
    return concatText({u"(SELECT ", quoteIdentifier(name), u" FROM ", quoteIdentifier(table), u" WHERE ",
                       quoteIdentifier(primaryKey), u" = ", keySql(), u")"});
}

QString PathSqlRow::keySql() const {
    if (!parent) return valueSql(primaryKey);
    return parent->valueSql(column);
}

// The parent already holds the key, which saves a subquery; the result is that stored value even
// if no row matches it.
QString PathSqlRow::columnSql(QStringView name) const {
    if (parent && name == primaryKey) return keySql();
    return valueSql(name);
}

PathSql PathSql::text(QString sql) {
    PathSql out;
    out.m_kind = Kind::text;
    out.m_text = std::move(sql);
    return out;
}

PathSql PathSql::column(std::shared_ptr<const PathSqlRow> row, QString column) {
    PathSql out = text(std::move(column));
    out.m_kind = Kind::column;
    out.m_row = std::move(row);
    return out;
}

// The row must have a parent, because toString() reads the lookup column through it.
PathSql PathSql::formula(std::shared_ptr<const PathSqlRow> row, QString expr) {
    PathSql out = PathSql::column(std::move(row), std::move(expr));
    out.m_kind = Kind::formula;
    return out;
}

PathSql PathSql::aggregate(Kind kind, std::shared_ptr<const PathSqlRow> collection, QString field,
                           std::optional<QString> formula) {
    PathSql out = column(std::move(collection), std::move(field));
    out.m_kind = kind;
    // Kept apart from the text, so an empty formula still differs from none.
    out.m_hasFormula = formula.has_value();
    if (formula) out.m_formula = std::move(*formula);
    return out;
}

QString PathSql::toString() const {
    switch (m_kind) {
    case Kind::none: return {};
    case Kind::text: return m_text;
    case Kind::column: return m_row->columnSql(m_text);
    case Kind::formula: {
        // The formula on the looked-up row: {t} names that row's table, and
        // the row is the one the lookup column of its parent row holds.
        const QString table = quoteIdentifier(m_row->table);
        QString expr = m_text;
        // Replaced before the parent's SQL is joined on, since a {t} in there means the root table
        // and must stay.
        expr.replace(QStringLiteral("{t}"), table);
        return concatText({u"(SELECT ", expr, u" FROM ", table, u" WHERE ", quoteIdentifier(m_row->primaryKey), u" = ",
                           m_row->parent->columnSql(m_row->column), u")"});
    }
    case Kind::count:
    case Kind::sum:
    case Kind::min:
    case Kind::max: break;
    }
    // An aggregate over the child rows of the collection's parent row.
    const QString table = quoteIdentifier(m_row->table);
    // The last ")" closes the "(SELECT" that each return below opens.
    const QString from = concatText(
        {u" FROM ", table, u" WHERE ", quoteIdentifier(m_row->column), u" = ", m_row->parent->keySql(), u")"});
    if (m_kind == Kind::count) return concatText({u"COALESCE((SELECT COUNT(*)", from, u", 0)"});
    QString value;
    if (!m_hasFormula) {
        value = quoteIdentifier(m_text);
    } else {
        value = m_formula;
        value.replace(QStringLiteral("{t}"), table);
    }
    // The inner COALESCE counts a NULL value as 0; the outer one gives 0 when there are no child
    // rows, where SUM is NULL.
    if (m_kind == Kind::sum) return concatText({u"COALESCE((SELECT SUM(COALESCE(", value, u", 0))", from, u", 0)"});
    // No COALESCE here: without child rows the result is NULL.
    return concatText({m_kind == Kind::min ? u"(SELECT MIN(" : u"(SELECT MAX(", value, u")", from});
}

}  // namespace builder

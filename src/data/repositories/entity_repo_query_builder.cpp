/*
 * Turns an entity's metadata, the list of columns its table has and a request into the text of a
 * SELECT. A list read keeps the names that can be read, gathers the joins their formulas need and
 * then compiles the conditions, appending arguments in the order their placeholders appear in the
 * text. That order has to hold, because the placeholders are positional. List reads use the table
 * alias t, which filterExpr fixes, while reads by key use b0, and the joins must be placed with
 * the same alias as the columns beside them.
 */
#include "data/repositories/entity_repo_query_builder.h"

#include "data/repositories/entity_repo_condition_compiler.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_tokenizer.h"

#include <QSet>

namespace {

const QString kTableToken = QStringLiteral("{t}");

// The text is taken by value because replace edits it in place; the metadata keeps its token. With
// the alias b0, "{t}.owner" becomes "b0.owner".
QString withAlias(QString text, const QString& alias) { return text.replace(kTableToken, alias); }

// Gives a pointer into the entity's own formulas, so it must not be kept longer than the entity.
// Null means the name is not a formula, and callers then treat it as a plain column.
const FormulaMeta* formulaOf(const EntityMeta& entity, const QString& name) {
    auto it = entity.formulas.constFind(name);
    return it == entity.formulas.constEnd() ? nullptr : &*it;
}

// Keeps the order of first use and drops repeats. Two formulas that share a join key must give one
// JOIN, as the same join text placed twice would declare its table alias twice. A null formula or
// an empty key adds nothing.
void addJoinKey(QStringList& keys, QSet<QString>& seen, const FormulaMeta* formula) {
    if (!formula || !formula->joinKey || formula->joinKey->isEmpty()) return;
    if (seen.contains(*formula->joinKey)) return;
    seen.insert(*formula->joinKey);
    keys.append(*formula->joinKey);
}

// The OR group of the search text, or none when it adds nothing.
std::optional<QString> searchCondition(const EntityMeta& entity, const QStringList& tableColumns,
                                       const EntityRepoQueryBuilder::ListRequest& request, SqlArgs& params) {
    if (!request.searchText) return std::nullopt;
    // Text of spaces alone counts as no search; otherwise its pattern would be "%%", which would
    // still shut out rows whose searched fields are null.
    const QString trimmed = request.searchText->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // Lower-cased to meet the LOWER on the column side: " Ab " is searched as "%ab%".
    const QString pattern = QLatin1Char('%') + trimmed.toLower() + QLatin1Char('%');

    const QStringList candidates = request.searchFields.isEmpty() ? QStringList{entity.keyField} : request.searchFields;
    QStringList fields;
    for (const QString& f : candidates) {
        if (EntityRepoQueryBuilder::isDirectFieldAvailable(entity, f, tableColumns)) fields.append(f);
    }
    // When none of the requested search fields can be read, the search falls back to the key field
    // instead of silently vanishing.
    if (fields.isEmpty() && EntityRepoQueryBuilder::isDirectFieldAvailable(entity, entity.keyField, tableColumns))
        fields.append(entity.keyField);

    QStringList parts;
    for (const QString& f : fields) {
        // The cast lets a number be searched by its digits, so "2" finds 123.
        parts.append(QStringLiteral("LOWER(CAST(") + EntityRepoQueryBuilder::qAlias(QStringLiteral("t"), f) +
                     QStringLiteral(" AS TEXT)) LIKE ?"));
        params.push_back(pattern);
    }
    // These conditions widen the search: a row that meets one of them is kept even if no field
    // contains the text. They count only when there is search text, since the early returns above
    // skip them.
    for (const FilterSpec& condition : request.searchOrFilters) {
        if (!EntityRepoQueryBuilder::isDirectFieldAvailable(entity, condition.field, tableColumns)) continue;
        parts.append(EntityRepoConditionCompiler::compileFilterWithColumn(
            EntityRepoQueryBuilder::filterExpr(entity, condition.field), condition, params));
    }
    if (parts.isEmpty()) return std::nullopt;
    // The parentheses are needed because the caller joins this group to others with AND, which
    // binds tighter than OR.
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

}  // namespace

QString EntityRepoQueryBuilder::q(const QString& name) { return quoteIdentifier(name); }

QString EntityRepoQueryBuilder::qAlias(const QString& alias, const QString& name) {
    return alias + QLatin1Char('.') + quoteIdentifier(name);
}

// A dotted name passes without being looked up, so a true result does not prove that the table has
// such a column. buildGetByKeyRange checks the column list again for this reason.
bool EntityRepoQueryBuilder::isDirectFieldAvailable(const EntityMeta& entity, const QString& name,
                                                    const QStringList& columns) {
    return name.contains(QLatin1Char('.')) || columns.contains(name) || entity.formulas.contains(name);
}

QString EntityRepoQueryBuilder::selectExprForColumn(const EntityMeta& entity, const QString& name,
                                                    const QString& alias) {
    if (const FormulaMeta* formula = formulaOf(entity, name))
        return UserSqlForms::formulaColumn(formula->selectExpr, alias, name);
    // The explicit AS makes the result column carry the plain name, without the table alias.
    return qAlias(alias, name) + QStringLiteral(" AS ") + q(name);
}

bool EntityRepoQueryBuilder::hasExplicitAlias(const QString& expression) {
    return explicitAliasStart(expression).has_value();
}

// Walks the tokens while tracking parenthesis depth, so the AS inside "CAST(x AS TEXT)" is passed
// over at depth 1, while "price * 2 AS total" gives 10.
std::optional<qsizetype> EntityRepoQueryBuilder::explicitAliasStart(const QString& expression) {
    SqlTokenizer tokens(expression);
    int depth = 0;
    while (const auto token = tokens.next()) {
        const QStringView text = tokens.text(*token);
        if (token->kind == SqlTokenKind::symbol && text == u'(') {
            ++depth;
        } else if (token->kind == SqlTokenKind::symbol && text == u')') {
            // A stray closing parenthesis leaves the depth at 0; a negative depth would hide a
            // later AS.
            if (depth > 0) --depth;
        } else if (depth == 0 && token->kind == SqlTokenKind::word && isSqlKeyword(text, QLatin1StringView("as")) &&
                   tokens.position() < expression.size()) {
            // Reached only when something follows the keyword, so an expression that ends in AS
            // has no alias.
            return token->start;
        }
    }
    return std::nullopt;
}

// Joins follow the order of joinKeys, and a key the entity does not define is left out without an
// error.
QString EntityRepoQueryBuilder::fromExpr(const EntityMeta& entity, const QString& alias, const QStringList& joinKeys) {
    QString from = q(entity.tableName) + QLatin1Char(' ') + alias;
    QStringList joins;
    for (const QString& key : joinKeys) {
        auto it = entity.joins.constFind(key);
        if (it != entity.joins.constEnd()) joins.append(withAlias(it->joinSql, alias));
    }
    if (!joins.isEmpty()) from += QLatin1Char(' ') + joins.join(QLatin1Char(' '));
    return from;
}

// Selected columns come first, then the sort field, then the filter's fields; this order becomes
// the order of the JOINs. Names that are not formulas need no join and are passed over.
QStringList EntityRepoQueryBuilder::collectJoinKeys(const EntityMeta& entity, const QStringList& selectedColumns,
                                                    const std::optional<AndFilter>& filter, const SortSpec& sort) {
    QStringList keys;
    QSet<QString> seen;
    for (const QString& name : selectedColumns) addJoinKey(keys, seen, formulaOf(entity, name));
    addJoinKey(keys, seen, formulaOf(entity, sort.field));
    if (filter) {
        for (const FilterSpec& condition : filter->filters) addJoinKey(keys, seen, formulaOf(entity, condition.field));
    }
    return keys;
}

// A formula without a filter expression of its own is compared by its select expression. The alias
// is always t, so the result fits only a statement whose table has that alias.
QString EntityRepoQueryBuilder::filterExpr(const EntityMeta& entity, const QString& name) {
    if (const FormulaMeta* formula = formulaOf(entity, name))
        return UserSqlForms::formulaValue(formula->filterExpr.value_or(formula->selectExpr), QStringLiteral("t"));
    return qAlias(QStringLiteral("t"), name);
}

QStringList EntityRepoQueryBuilder::orderedUnique(const QStringList& names) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& n : names) {
        if (seen.contains(n)) continue;
        seen.insert(n);
        out.append(n);
    }
    return out;
}

std::optional<EntityRepoQueryBuilder::Statement> EntityRepoQueryBuilder::buildList(const EntityMeta& entity,
                                                                                   const QStringList& tableColumns,
                                                                                   const ListRequest& request) {
    QStringList selected;
    for (const QString& c : request.columns) {
        if (isDirectFieldAvailable(entity, c, tableColumns)) selected.append(c);
    }
    // With no requested column readable, the primary key alone is selected, so the rows can still
    // be told apart.
    if (selected.isEmpty() && isDirectFieldAvailable(entity, entity.primaryKey, tableColumns))
        selected.append(entity.primaryKey);
    if (selected.isEmpty()) return std::nullopt;

    QStringList selectList;
    for (const QString& c : selected) selectList.append(selectExprForColumn(entity, c, QStringLiteral("t")));
    const QStringList joinKeys = collectJoinKeys(entity, selected, request.filter, request.sort);

    Statement st;
    QStringList conditions;
    if (request.filter) {
        for (const FilterSpec& condition : request.filter->filters) {
            // A condition on an unreadable field is dropped, which leaves the list wider instead
            // of failing the statement.
            if (!isDirectFieldAvailable(entity, condition.field, tableColumns)) continue;
            conditions.append(EntityRepoConditionCompiler::compileFilterWithColumn(filterExpr(entity, condition.field),
                                                                                   condition, st.args));
        }
    }
    if (auto search = searchCondition(entity, tableColumns, request, st.args)) conditions.append(*search);
    if (request.gridText) {
        // A grid filter that compiles to nothing becomes the false condition 0, so the list is
        // empty. This is the opposite of the search text, which then adds no condition.
        conditions.append(request.gridText->compile(entity, tableColumns, st.args).value_or(QStringLiteral("0")));
    }

    const QString where =
        conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "));
    // An unreadable sort field is replaced by the primary key, but the requested direction is
    // kept.
    const QString sortField =
        isDirectFieldAvailable(entity, request.sort.field, tableColumns) ? request.sort.field : entity.primaryKey;
    st.sql = QStringLiteral("SELECT ") + selectList.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
             fromExpr(entity, QStringLiteral("t"), joinKeys) + QLatin1Char('\n') + where;
    if (request.ordered) {
        st.sql += QStringLiteral("\nORDER BY ") + filterExpr(entity, sortField) + QLatin1Char(' ') +
                  (request.sort.asc ? QStringLiteral("ASC") : QStringLiteral("DESC")) + QStringLiteral("\n\n");
    }
    return st;
}

std::optional<EntityRepoQueryBuilder::Statement> EntityRepoQueryBuilder::buildGetById(const EntityMeta& entity,
                                                                                      const QStringList& tableColumns,
                                                                                      const SqlValue& id) {
    const QStringList kept = getByIdNames(entity, tableColumns);
    if (kept.isEmpty()) return std::nullopt;

    QStringList joinKeys;
    QSet<QString> seen;
    QStringList selectList;
    for (const QString& n : kept) {
        addJoinKey(joinKeys, seen, formulaOf(entity, n));
        selectList.append(selectExprForColumn(entity, n, QStringLiteral("b0")));
    }
    Statement st;
    st.sql = QStringLiteral("SELECT ") + selectList.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
             fromExpr(entity, QStringLiteral("b0"), joinKeys) + QStringLiteral(" WHERE ") +
             qAlias(QStringLiteral("b0"), entity.primaryKey) + QStringLiteral(" = ? LIMIT 1");
    st.args.push_back(id);
    return st;
}

// The lower bound is exclusive and the upper inclusive, so neighbouring ranges such as (0, 100]
// and (100, 200] neither overlap nor skip key 100. The caller binds both bounds, lower first; the
// limit is written into the text.
std::optional<QString> EntityRepoQueryBuilder::buildGetByKeyRange(const EntityMeta& entity,
                                                                  const QStringList& tableColumns, int limit) {
    const QStringList names = getByIdNames(entity, tableColumns);
    // getByIdNames puts the key first when it can be read, so another name in front means the key
    // was dropped.
    if (names.isEmpty() || names.front() != entity.primaryKey) return std::nullopt;
    QStringList selectList;
    for (const QString& n : names) {
        // The second test also turns away dotted names, which getByIdNames lets through.
        if (formulaOf(entity, n) || !tableColumns.contains(n)) return std::nullopt;
        selectList.append(selectExprForColumn(entity, n, QStringLiteral("b0")));
    }
    const QString key = qAlias(QStringLiteral("b0"), entity.primaryKey);
    return QStringLiteral("SELECT ") + selectList.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
           fromExpr(entity, QStringLiteral("b0"), {}) + QStringLiteral(" WHERE ") + key + QStringLiteral(" > ? AND ") +
           key + QStringLiteral(" <= ? ORDER BY ") + key + QStringLiteral(" LIMIT ") + QString::number(limit);
}

QStringList EntityRepoQueryBuilder::getByIdNames(const EntityMeta& entity, const QStringList& tableColumns) {
    QStringList names{entity.primaryKey};
    for (const FieldMeta& f : entity.fields) names.append(f.name);
    QStringList kept;
    // The key is usually one of the fields too; removing repeats keeps its first place, so id,
    // name, id gives id, name.
    for (const QString& n : orderedUnique(names)) {
        if (isDirectFieldAvailable(entity, n, tableColumns)) kept.append(n);
    }
    return kept;
}

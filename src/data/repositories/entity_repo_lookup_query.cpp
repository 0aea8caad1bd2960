/*
 * Builds and runs the SQL that reads pages of lookup candidates or lookup rows, and the label of a
 * single record. Label paths become SQL expressions plus a list of LEFT JOINs, conditions become
 * WHERE clauses plus bound arguments, and one shared step assembles both kinds of page with their
 * order and limit. Arguments are positional, so each builder must push them in the order in which
 * its placeholders appear in the text. Pages continue from the sort value and key of the last row
 * read, which every page statement selects beside its own columns.
 */
#include "data/repositories/entity_repo_lookup_query.h"

#include "data/repositories/entity_repo.h"
#include "data/repositories/entity_repo_condition_compiler.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/repositories/grid_text_filter.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_row_filter.h"

#include <QSet>

namespace {

// Stands in for the expression of a path that leads nowhere, so the select list or function call
// around it stays valid SQL and yields no label.
const QString kNull = QStringLiteral("NULL");

}  // namespace

EntityRepoLookupQuery::EntityRepoLookupQuery(EntityRepo& repo) : m_repo(repo) {}

// Gives the SQL for one name of the record at `alias`: the formula's select expression if the
// entity has a formula of that name, else the quoted column. A formula therefore wins over a
// column with the same name.
QString EntityRepoLookupQuery::nameExpr(const EntityMeta& entity, const QString& name, const QString& alias) const {
    QString expr;
    const auto formula = entity.formulas.constFind(name);
    if (formula != entity.formulas.constEnd()) {
        // resolveLabels reads a formula's select expression over the bare
        // table (no named joins), with "{t}" naming the record, in the one
        // form every reading of a formula has.
        QString text = formula->selectExpr.trimmed();
        // A semicolon left at the end would end the statement in the middle of the larger
        // expression this text is placed in.
        if (text.endsWith(QLatin1Char(';'))) text = text.chopped(1).trimmed();
        expr = UserSqlForms::formulaValue(text, alias);
    } else {
        expr = alias + QLatin1Char('.') + quoteIdentifier(name);
    }
    // The mask wraps formulas and columns alike. Search tests built from this expression also see
    // the mask, so typed text is never compared with the secret itself.
    return entity.isSecretField(name) ? QStringLiteral("secretmask(") + expr + QLatin1Char(')') : expr;
}

// Appends one LEFT JOIN following `lookupField` from `alias` and returns the alias of the joined
// table. If the field is not a lookup, the result is empty and `target` is left as it was, so
// callers must test the result before dereferencing it. A LEFT JOIN keeps records whose lookup is
// empty or points to no record; their label parts are then NULL.
QString EntityRepoLookupQuery::joinTo(const EntityMeta& entity, const QString& lookupField, const QString& alias,
                                      QStringList& joins, const EntityMeta*& target) const {
    const LookupFieldMeta* lookup = entity.lookupOf(lookupField);
    if (!lookup) return {};
    target = &m_repo.meta(lookup->lookupEntity);
    // The number comes from the length of the shared list: with two joins present the next alias
    // is lk3. All expressions of one statement must therefore use the same list, or two tables
    // would get the same alias.
    const QString joined = QStringLiteral("lk") + QString::number(joins.size() + 1);
    joins.append(QStringLiteral("LEFT JOIN ") + quoteIdentifier(target->tableName) + QLatin1Char(' ') + joined +
                 QStringLiteral(" ON ") + joined + QLatin1Char('.') + quoteIdentifier(target->primaryKey) +
                 QStringLiteral(" = ") + alias + QLatin1Char('.') + quoteIdentifier(lookupField));
    return joined;
}

// Turns a label path into an expression and adds the joins it needs to `joins`. For plain fields,
// "code | owner.name" becomes labeljoin over the code column of `alias` and the name column of
// lk1. Blank alternatives are dropped, and a path with nothing but blanks gives NULL.
QString EntityRepoLookupQuery::labelExpr(const EntityMeta& entity, const QString& labelPath, const QString& alias,
                                         QStringList& joins) const {
    if (labelPath.contains(QLatin1Char('|'))) {
        QStringList parts;
        for (const QString& part : labelPath.split(QLatin1Char('|'))) {
            const QString alternative = part.trimmed();
            if (alternative.isEmpty()) continue;
            if (!alternative.contains(QLatin1Char('.'))) {
                parts.append(nameExpr(entity, alternative, alias));
                continue;
            }
            const QStringList segments = alternative.split(QLatin1Char('.'));
            const EntityMeta* target = nullptr;
            const QString joined = joinTo(entity, segments[0], alias, joins, target);
            // The rest of the path is resolved from the joined entity by recursion. For "a.b.c"
            // this joins through a, then resolves "b.c" there, which joins through b. An
            // alternative with four segments leaves three for the recursion and ends as NULL.
            parts.append(joined.isEmpty() ? kNull
                                          : labelExpr(*target, segments.mid(1).join(QLatin1Char('.')), joined, joins));
        }
        if (parts.isEmpty()) return kNull;
        return QStringLiteral("labeljoin(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    if (!labelPath.contains(QLatin1Char('.'))) return nameExpr(entity, labelPath, alias);
    // A dotted path names a label through exactly one lookup.
    const QStringList segments = labelPath.split(QLatin1Char('.'));
    // Without alternatives, "owner.name" is resolved while "a.b.c" gives NULL.
    if (segments.size() != 2) return kNull;
    const EntityMeta* target = nullptr;
    const QString joined = joinTo(entity, segments[0], alias, joins, target);
    return joined.isEmpty() ? kNull : nameExpr(*target, segments[1], joined);
}

// Compiles the conditions into clauses, appending their arguments to `args` in clause order, and
// settles the sort and the joins the FROM part needs. It must run before other WHERE arguments are
// pushed, because its clauses come first.
EntityRepoLookupQuery::Where EntityRepoLookupQuery::compileWhere(const EntityMeta& target,
                                                                 const QList<LookupCondition>& conditions,
                                                                 SqlArgs& args) const {
    const QStringList& columns = m_repo.syncColumns(target.tableName);
    Where out;
    AndFilter plain;
    for (const LookupCondition& condition : conditions)
        if (condition.spec) plain.filters.append(*condition.spec);
    // A default sort field that is not available for this table falls back to the primary key, so
    // ORDER BY always has something to sort by.
    out.sort = SortSpec{EntityRepoQueryBuilder::isDirectFieldAvailable(target, target.defaultSort.field, columns)
                            ? target.defaultSort.field
                            : target.primaryKey,
                        target.defaultSort.asc};
    // Joins are collected from the field conditions and the sort, since both may refer to joined
    // tables. Conditions given as SQL text contribute none.
    out.joinKeys = EntityRepoQueryBuilder::collectJoinKeys(target, {}, plain, out.sort);
    for (const LookupCondition& condition : conditions) {
        if (condition.spec) {
            out.clauses.append(EntityRepoConditionCompiler::compileFilterWithColumn(
                EntityRepoQueryBuilder::filterExpr(target, condition.spec->field), *condition.spec, args));
        } else {
            // The parentheses keep an OR inside the condition's own text from binding across the
            // ANDs that join the clauses.
            out.clauses.append(QLatin1Char('(') + condition.sql + QLatin1Char(')'));
            args.insert(args.end(), condition.args.begin(), condition.args.end());
        }
    }
    return out;
}

// Completes `st` from its parts: adds the clause that continues after the previous page, writes
// the whole statement and binds limit and offset last. The arguments of `clauses` must already be
// in `st.args`. `clauses` is a copy, so the added clause does not reach the caller's list.
void EntityRepoLookupQuery::finishPage(Statement& st, const EntityMeta& target, const QString& selectList,
                                       const Where& where, const QStringList& joins, QStringList clauses, int limit,
                                       const LookupPageStart& start) const {
    const QString key = QStringLiteral("t.") + quoteIdentifier(target.primaryKey);
    const QString sort = EntityRepoQueryBuilder::filterExpr(target, where.sort.field);
    const QString direction = where.sort.asc ? QStringLiteral(" ASC") : QStringLiteral(" DESC");
    qint64 offset = start.offset;
    // The rows after `start.after` in the order below: NULL sort values come
    // first ascending and last descending, the key breaks ties. A row
    // without a key has no place to start from: it is skipped by offset.
    if (start.after && !start.after->key.isNull()) {
        // A NULL sort value needs its own form, because a row comparison with NULL is never true
        // in SQL and the page would come back empty or cut short.
        const bool nullSort = start.after->sort.isNull();
        const QString pair = QLatin1Char('(') + sort + QStringLiteral(", ") + key + QLatin1Char(')');
        QString after;
        // Ascending after sort value 5 and key 7, the pair test admits (5, 8) and (6, 1) but not
        // (5, 6). Rows with a NULL sort fail it, which is right because they came earlier. After a
        // NULL sort, the remaining NULL rows with larger keys follow, then all rows with a value.
        if (where.sort.asc) {
            after = nullSort ? QStringLiteral("((") + sort + QStringLiteral(" IS NULL AND ") + key +
                                   QStringLiteral(" > ?) OR ") + sort + QStringLiteral(" IS NOT NULL)")
                             : pair + QStringLiteral(" > (?, ?)");
        } else {
            // Descending, the NULL rows are still to come after any value, so they are admitted
            // explicitly. Once the last row is itself a NULL one, just the NULL rows with smaller
            // keys remain.
            after =
                nullSort
                    ? QStringLiteral("(") + sort + QStringLiteral(" IS NULL AND ") + key + QStringLiteral(" < ?)")
                    : QLatin1Char('(') + pair + QStringLiteral(" < (?, ?) OR ") + sort + QStringLiteral(" IS NULL)");
        }
        clauses.append(after);
        // The NULL forms hold one placeholder, for the key; the pair forms hold two, sort value
        // first.
        if (!nullSort) st.args.push_back(start.after->sort);
        st.args.push_back(start.after->key);
        // The clause already excludes the rows read before, so an offset on top of it would skip
        // unread ones.
        offset = 0;
    }
    // Sort value and key are selected under fixed names for nextStart to read. The key follows the
    // same direction as the sort, which the pair comparison above relies on.
    st.sql = QStringLiteral("SELECT ") + selectList + QStringLiteral(", ") + sort + QStringLiteral(" AS ") +
             quoteIdentifier(kSortColumn) + QStringLiteral(", ") + key + QStringLiteral(" AS ") +
             quoteIdentifier(kKeyColumn) + QStringLiteral("\nFROM ") +
             EntityRepoQueryBuilder::fromExpr(target, QStringLiteral("t"), where.joinKeys) +
             (joins.isEmpty() ? QString() : QLatin1Char('\n') + joins.join(QLatin1Char('\n'))) +
             (clauses.isEmpty() ? QString() : QStringLiteral("\nWHERE ") + clauses.join(QStringLiteral("\n  AND "))) +
             QStringLiteral("\nORDER BY ") + sort + direction + QStringLiteral(", ") + key + direction +
             QStringLiteral("\nLIMIT ? OFFSET ?");
    st.args.push_back(SqlValue(static_cast<qint64>(limit)));
    st.args.push_back(SqlValue(offset));
}

// Gives the start of the page after the first `count` rows. The offset keeps the running total,
// 100 + 50 = 150 for example, for the case where the last row has no key to continue from. With no
// rows the start stays unchanged.
LookupPageStart EntityRepoLookupQuery::nextStart(const LookupPageStart& start, const SqlRows& rows, int count) {
    if (count <= 0) return start;
    const SqlRow& last = rows[static_cast<size_t>(count - 1)];
    return {start.offset + count, LookupPageStart::Row{last.value(kSortColumn), last.value(kKeyColumn)}};
}

EntityRepoLookupQuery::Statement EntityRepoLookupQuery::pageStatement(const EntityMeta& target,
                                                                      const QString& labelPath,
                                                                      const QList<LookupCondition>& conditions,
                                                                      const QString& searchText, int limit,
                                                                      const LookupPageStart& start) const {
    const QString key = QStringLiteral("t.") + quoteIdentifier(target.primaryKey);
    // The label is built before the FROM part because building it is what fills the join list.
    QStringList labelJoins;
    const QString label =
        QStringLiteral("valuetext(") + labelExpr(target, labelPath, QStringLiteral("t"), labelJoins) + QLatin1Char(')');

    Statement st;
    const Where where = compileWhere(target, conditions, st.args);
    QStringList clauses = where.clauses;
    const QString needle = searchText.trimmed().toCaseFolded();
    if (!needle.isEmpty()) {
        // The needle is case-folded here and the texts are folded in SQL, so case does not matter
        // on either side. The key is searched as text too: "12" finds key 412. Each of the two
        // placeholders needs its own copy of the needle.
        clauses.append(QStringLiteral("(instr(casefold(") + label +
                       QStringLiteral("), ?) > 0 OR instr(casefold(valuetext(") + key + QStringLiteral(")), ?) > 0)"));
        st.args.push_back(SqlValue(needle));
        st.args.push_back(SqlValue(needle));
    }
    finishPage(st, target, key + QStringLiteral(" AS id, ") + label + QStringLiteral(" AS label"), where, labelJoins,
               clauses, limit, start);
    return st;
}

// Builds a page of several columns and labels. A text search matches a row if at least one of its
// tests does: a search column, a search label or the row test.
EntityRepoLookupQuery::Statement EntityRepoLookupQuery::rowsPageStatement(const EntityMeta& target,
                                                                          const LookupRowsRequest& request, int limit,
                                                                          const LookupPageStart& start) const {
    const QStringList& tableColumns = m_repo.syncColumns(target.tableName);
    QStringList selects;
    // The columns read, and their expressions for the row test.
    QStringList names;
    // Runs parallel to `names`: rowfilter receives the values in this order and the row test is
    // told the column names in the same order, so both must grow together.
    QStringList exprs;
    const auto select = [&](const QString& expr, const QString& name) {
        selects.append(expr + QStringLiteral(" AS ") + quoteIdentifier(name));
        names.append(name);
        exprs.append(expr);
    };
    for (const QString& column : EntityRepoQueryBuilder::orderedUnique(request.columns)) {
        if (!EntityRepoQueryBuilder::isDirectFieldAvailable(target, column, tableColumns)) continue;
        select(EntityRepoQueryBuilder::filterExpr(target, column), column);
    }
    QStringList labelJoins;
    for (const auto& [column, labelPath] : request.labels) {
        const EntityMeta* lookupTarget = nullptr;
        const QString joined = joinTo(target, column, QStringLiteral("t"), labelJoins, lookupTarget);
        // A column that is not a lookup still gets its label column, holding valuetext of NULL, so
        // the shape of the result does not depend on the path being valid.
        const QString label = joined.isEmpty() ? kNull : labelExpr(*lookupTarget, labelPath, joined, labelJoins);
        select(QStringLiteral("valuetext(") + label + QLatin1Char(')'), labelColumn(column));
    }
    // Keeps the select list from being empty when no requested column is available. The key is not
    // entered in `names` or `exprs`, so no row test is built from it.
    if (selects.isEmpty()) selects.append(QStringLiteral("t.") + quoteIdentifier(target.primaryKey));

    Statement st;
    const Where where = compileWhere(target, request.conditions, st.args);
    QStringList clauses = where.clauses;
    if (!request.needle.isEmpty()) {
        QStringList tests;
        // Adds the text test for one expression and, if the needle also has a numeric form, a
        // second test. Each argument is pushed together with its test, which keeps the two lists
        // in step.
        const auto test = [&](const QString& textExpr) {
            tests.append(GridTextFilter::containsSql(textExpr));
            st.args.push_back(SqlValue(request.needle));
            if (request.numericNeedle) {
                tests.append(GridTextFilter::numericContainsSql(textExpr));
                st.args.push_back(SqlValue(*request.numericNeedle));
            }
        };
        for (const QString& column : EntityRepoQueryBuilder::orderedUnique(request.searchColumns))
            if (EntityRepoQueryBuilder::isDirectFieldAvailable(target, column, tableColumns))
                test(EntityRepoQueryBuilder::filterExpr(target, column));
        for (const auto& [column, labelPath] : request.searchLabels) {
            const EntityMeta* lookupTarget = nullptr;
            // Search labels add joins of their own to the same list, even for a column already
            // joined for its label; the numbering keeps the aliases apart.
            const QString joined = joinTo(target, column, QStringLiteral("t"), labelJoins, lookupTarget);
            if (!joined.isEmpty())
                test(QStringLiteral("valuetext(") + labelExpr(*lookupTarget, labelPath, joined, labelJoins) +
                     QLatin1Char(')'));
        }
        // The row test applies just within a text search, as one more alternative beside the
        // column tests. It takes no bound argument, since its inputs are the selected expressions.
        if (request.rowTest && !exprs.isEmpty()) {
            tests.append(QStringLiteral("rowfilter(") + exprs.join(QStringLiteral(", ")) + QLatin1Char(')'));
            st.rowFilterColumns = names;
        }
        // No column can hold the text: nothing matches.
        clauses.append(tests.isEmpty() ? QStringLiteral("0")
                                       : QLatin1Char('(') + tests.join(QStringLiteral(" OR ")) + QLatin1Char(')'));
    }
    finishPage(st, target, selects.join(QStringLiteral(", ")), where, labelJoins, clauses, limit, start);
    return st;
}

// Reads one row more than `limit` to learn whether another page follows: for 50 it asks for 51,
// and a 51st row sets `more` and is then dropped.
LookupRowsPage EntityRepoLookupQuery::rowsPage(const QString& targetKey, const LookupRowsRequest& request, int limit,
                                               const LookupPageStart& start) {
    const Statement st = rowsPageStatement(m_repo.meta(targetKey), request, limit + 1, start);
    // The scope is held outside the `if` so that it is still in place while the query below calls
    // rowfilter.
    std::optional<SqlRowFilter::Scope> rowFilter;
    if (!st.rowFilterColumns.isEmpty()) rowFilter.emplace(st.rowFilterColumns, request.rowTest);
    LookupRowsPage page;
    page.rows = m_repo.executor().storedQuery(st.sql, st.args);
    page.more = static_cast<int>(page.rows.size()) > limit;
    if (page.more) page.rows.resize(static_cast<size_t>(limit));
    // Computed after the cut, so the next page starts with the dropped row instead of skipping it.
    page.next = nextStart(start, page.rows, static_cast<int>(page.rows.size()));
    return page;
}

// Returns candidates as key and label text, with the same extra row to detect a further page. Rows
// without a key are left out, so a page may hold fewer than `limit` candidates while `more` is
// true.
LookupCandidatePage EntityRepoLookupQuery::page(const QString& targetKey, const QString& labelPath,
                                                const QList<LookupCondition>& conditions, const QString& searchText,
                                                int limit, const LookupPageStart& start) {
    const Statement st = pageStatement(m_repo.meta(targetKey), labelPath, conditions, searchText, limit + 1, start);
    const SqlRows rows = m_repo.executor().storedQuery(st.sql, st.args);
    LookupCandidatePage page;
    page.more = static_cast<int>(rows.size()) > limit;
    const int count = std::min<int>(limit, static_cast<int>(rows.size()));
    page.rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        const SqlRow& row = rows[static_cast<size_t>(i)];
        if (row.at(0).isNull()) continue;
        page.rows.append(LookupCandidate{row.at(0), row.at(1).toText()});
    }
    // Uses the number of rows read, not of candidates kept; otherwise skipped rows without a key
    // would shift the next start back.
    page.next = nextStart(start, rows, count);
    return page;
}

// Reads the label of one record by its key. A NULL key gives no result without running a query,
// and a key that matches no record gives none either. A record that exists but has no label yields
// the text form of that value, so callers can tell the two cases apart.
std::optional<QString> EntityRepoLookupQuery::label(const QString& targetKey, const QString& labelPath,
                                                    const SqlValue& id) {
    if (id.isNull()) return std::nullopt;
    const EntityMeta& target = m_repo.meta(targetKey);
    QStringList joins;
    // Built first: the joins are known only once the expression is.
    const QString label = labelExpr(target, labelPath, QStringLiteral("t"), joins);
    const QString sql = QStringLiteral("SELECT valuetext(") + label + QStringLiteral(") AS label\nFROM ") +
                        quoteIdentifier(target.tableName) + QStringLiteral(" t") +
                        (joins.isEmpty() ? QString() : QLatin1Char('\n') + joins.join(QLatin1Char('\n'))) +
                        QStringLiteral("\nWHERE t.") + quoteIdentifier(target.primaryKey) +
                        QStringLiteral(" = ?\nLIMIT 1");
    const SqlRows rows = m_repo.executor().storedQuery(sql, {id});
    if (rows.empty()) return std::nullopt;
    return rows.front().at(0).toText();
}

/*
 * Builds the SQL condition of a text search over the shown columns of a list. compile() writes one
 * test per usable column and joins them with OR, while it appends the bound values in the order
 * their placeholders stand in the text. Lookup columns take their label source from `lookups`,
 * whose entries lookupLabel() can make beforehand.
 */
#include "data/repositories/grid_text_filter.h"

#include "data/repositories/entity_repo_lookup_query.h"
#include "data/repositories/entity_repo_query_builder.h"
#include "data/sqlite/sql_quote.h"

QString GridTextFilter::containsSql(const QString& textExpr) {
    return QStringLiteral("instr(casefold(CAST(") + textExpr + QStringLiteral(" AS TEXT)), ?) > 0");
}

QString GridTextFilter::numericContainsSql(const QString& textExpr) {
    return QStringLiteral("instr(replace(replace(casefold(CAST(") + textExpr +
           QStringLiteral(" AS TEXT)), ' ', ''), ',', '.'), ?) > 0");
}

// Removes the plain blank only, not other white space: "1 234,5" becomes "1234.5".
// numericContainsSql makes the same replacements in SQL, so the two must change together.
QString GridTextFilter::numericForm(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char(' '));
    out.replace(QLatin1Char(','), QLatin1Char('.'));
    return out;
}

GridTextFilter::LookupLabel GridTextFilter::lookupLabel(EntityRepo& repo, const EntityMeta& target,
                                                        const QString& labelPath) {
    // "lt" and the joins' own "lk" aliases: "t" stays the listed table's.
    const QString alias = QStringLiteral("lt");
    QStringList joins;
    LookupLabel source;
    // The label as the cell shows it: a secret is searched as its mask.
    source.label = EntityRepoLookupQuery(repo).labelExpr(target, labelPath, alias, joins);
    source.from = quoteIdentifier(target.tableName) + QLatin1Char(' ') + alias;
    for (const QString& join : joins) source.from += QLatin1Char(' ') + join;
    source.key = alias + QLatin1Char('.') + quoteIdentifier(target.primaryKey);
    return source;
}

std::optional<QString> GridTextFilter::compile(const EntityMeta& entity, const QStringList& tableColumns,
                                               SqlArgs& args) const {
    QStringList parts;
    for (const QString& column : EntityRepoQueryBuilder::orderedUnique(columns)) {
        if (column.trimmed().isEmpty()) continue;
        if (!EntityRepoQueryBuilder::isDirectFieldAvailable(entity, column, tableColumns)) continue;
        const QString expr = EntityRepoQueryBuilder::filterExpr(entity, column);
        const auto textTest = [this, &args](const QString& textExpr) -> QString {
            // Each call binds values for exactly the placeholders it writes, one or two, so its
            // text must go into the condition once and in call order.
            args.push_back(needle);
            if (!numericNeedle) return containsSql(textExpr);
            args.push_back(*numericNeedle);
            return QLatin1Char('(') + containsSql(textExpr) + QStringLiteral(" OR ") + numericContainsSql(textExpr) +
                   QLatin1Char(')');
        };
        auto lookup = lookups.constFind(column);
        if (lookup == lookups.constEnd()) {
            parts.append(textTest(expr));
            continue;
        }
        // The sub-select gives NULL when the key has no label (no record, or
        // a NULL label), and then the raw key is tested.
        const QString labelTest = textTest(QStringLiteral("valuetext(") + lookup->label + QLatin1Char(')'));
        // The label's test was built first and stands first here, which keeps placeholders and
        // arguments aligned. A label without the text gives 0, not NULL, so COALESCE stops there
        // and the hidden raw key cannot match.
        parts.append(QStringLiteral("COALESCE((SELECT ") + labelTest + QStringLiteral(" FROM ") + lookup->from +
                     QStringLiteral(" WHERE ") + lookup->key + QStringLiteral(" = ") + expr + QStringLiteral("), ") +
                     textTest(expr) + QLatin1Char(')'));
    }
    // With no parts textTest never ran, so `args` is unchanged.
    if (parts.isEmpty()) return std::nullopt;
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

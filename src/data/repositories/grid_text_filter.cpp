#include "data/repositories/grid_text_filter.h"

#include "data/repositories/entity_repo_query_builder.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// The keys as one JSON array, read back by json_each: one bound value
// whatever the number of keys.
SqlValue jsonKeys(const SqlArgs& keys) {
    QJsonArray array;
    for (const SqlValue& key : keys) {
        if (auto i = key.asInteger()) {
            array.append(*i);
        } else if (auto r = key.asReal()) {
            array.append(*r);
        } else if (auto t = key.asText()) {
            array.append(*t);
        }
    }
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

}  // namespace

QString GridTextFilter::containsSql(const QString& textExpr) {
    return QStringLiteral("instr(casefold(CAST(") + textExpr + QStringLiteral(" AS TEXT)), ?) > 0");
}

QString GridTextFilter::numericContainsSql(const QString& textExpr) {
    return QStringLiteral("instr(replace(replace(casefold(CAST(") + textExpr +
           QStringLiteral(" AS TEXT)), ' ', ''), ',', '.'), ?) > 0");
}

QString GridTextFilter::numericForm(const QString& text) {
    QString out = text;
    out.remove(QLatin1Char(' '));
    out.replace(QLatin1Char(','), QLatin1Char('.'));
    return out;
}

std::optional<QString> GridTextFilter::compile(const EntityMeta& entity, const QStringList& tableColumns,
                                               SqlArgs& args) const {
    QStringList parts;
    for (const QString& column : EntityRepoQueryBuilder::_orderedUnique(columns)) {
        if (column.trimmed().isEmpty()) continue;
        if (!EntityRepoQueryBuilder::_isDirectFieldAvailable(entity, column, tableColumns)) continue;
        const QString expr = EntityRepoQueryBuilder::_filterExpr(entity, column);
        QString raw = containsSql(expr);
        SqlArgs rawArgs{needle};
        if (numericNeedle) {
            raw = QLatin1Char('(') + raw + QStringLiteral(" OR ") + numericContainsSql(expr) + QLatin1Char(')');
            rawArgs.push_back(*numericNeedle);
        }
        auto lookup = lookups.constFind(column);
        if (lookup == lookups.constEnd()) {
            parts.append(raw);
            args.insert(args.end(), rawArgs.begin(), rawArgs.end());
            continue;
        }
        parts.append(QLatin1Char('(') + expr + QStringLiteral(" IN (SELECT value FROM json_each(?)) OR (") + expr +
                     QStringLiteral(" NOT IN (SELECT value FROM json_each(?)) AND ") + raw + QStringLiteral("))"));
        args.push_back(jsonKeys(lookup->matching));
        args.push_back(jsonKeys(lookup->labelled));
        args.insert(args.end(), rawArgs.begin(), rawArgs.end());
    }
    if (parts.isEmpty()) return std::nullopt;
    return QLatin1Char('(') + parts.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

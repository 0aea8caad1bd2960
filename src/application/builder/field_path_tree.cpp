#include "application/builder/field_path_tree.h"

#include "data/sqlite/sql_quote.h"

#include <QStringList>

#include <algorithm>
#include <initializer_list>

namespace builder {

namespace {

const QString kArrow = QStringLiteral(" \u2192 ");

// The parts joined with one allocation (trees hold tens of thousands of
// these texts).
QString concat(std::initializer_list<QStringView> parts) {
    qsizetype size = 0;
    for (QStringView part : parts) size += part.size();
    QString out;
    out.reserve(size);
    for (QStringView part : parts) out.append(part);
    return out;
}

QString tRef(const QString& column) { return concat({u"{t}.", quoteIdentifier(column)}); }

QString joined(const QString& prefix, const QString& part, QStringView separator) {
    return prefix.isEmpty() ? part : concat({prefix, separator, part});
}

// The select expressions of a table's formulas by field name (rows with both
// set; a later row of the same field wins).
QHash<QString, QString> formulaMap(const BuilderMetaSnapshot& snapshot, const QString& key) {
    QHash<QString, QString> out;
    for (const FormulaSource& formula : snapshot.formulasOf(key))
        if (formula.fieldName && formula.selectExpr) out.insert(*formula.fieldName, *formula.selectExpr);
    return out;
}

// Each lookup field's target entity (a later lookup of the same field wins).
QHash<QString, QString> lookupMap(const BuilderMetaSnapshot& snapshot, const QString& key) {
    QHash<QString, QString> out;
    for (const LookupRow& lookup : snapshot.lookupsOf(key)) out.insert(lookup.fieldName, lookup.lookupEntity);
    return out;
}

// Resolves dotted paths from the root table, reading each table's lookups
// once.
class PathResolver {
public:
    PathResolver(const BuilderMetaSnapshot& snapshot, const QString& rootKey) : m_snapshot(snapshot), m_rootKey(rootKey) {}

    // Where the lookup segments before a column lead: the table, and the
    // expression of its primary key (none at the root row).
    struct Place {
        QString entityKey;
        std::optional<QString> outer;
    };

    // Follows `count` leading segments as lookup fields; none when one is not.
    std::optional<Place> follow(const QStringList& segments, qsizetype count) {
        Place place{m_rootKey, std::nullopt};
        for (qsizetype i = 0; i < count; ++i) {
            const QHash<QString, QString> lookups = lookupsOf(place.entityKey);
            const auto lookup = lookups.constFind(segments.at(i));
            if (lookup == lookups.constEnd()) return std::nullopt;
            place.outer = valueOf(place, segments.at(i));
            place.entityKey = *lookup;
        }
        return place;
    }
    // A column of the row at `place`; its primary key is the outer
    // expression itself.
    QString columnSql(const Place& place, const QString& column) const {
        if (place.outer && column == primaryKey(place.entityKey)) return *place.outer;
        return valueOf(place, column);
    }
    std::optional<QString> pathSql(const QString& path) {
        const QStringList segments = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        if (segments.isEmpty()) return std::nullopt;
        const auto place = follow(segments, segments.size() - 1);
        if (!place) return std::nullopt;
        return columnSql(*place, segments.constLast());
    }
    QHash<QString, QString> lookupsOf(const QString& key) {
        auto it = m_lookups.find(key);
        if (it == m_lookups.end()) it = m_lookups.insert(key, lookupMap(m_snapshot, key));
        return *it;
    }

private:
    QString primaryKey(const QString& key) const {
        const auto it = m_snapshot.entities.constFind(key);
        return it == m_snapshot.entities.constEnd() ? QStringLiteral("id") : it->primaryKey;
    }
    QString valueOf(const Place& place, const QString& column) const {
        if (!place.outer) return tRef(column);
        const auto it = m_snapshot.entities.constFind(place.entityKey);
        const bool known = it != m_snapshot.entities.constEnd();
        const QString table = known ? it->tableName : place.entityKey;
        return concat({u"(SELECT ", quoteIdentifier(column), u" FROM ", quoteIdentifier(table), u" WHERE ",
                       quoteIdentifier(primaryKey(place.entityKey)), u" = ", *place.outer, u")"});
    }

    const BuilderMetaSnapshot& m_snapshot;
    QString m_rootKey;
    QHash<QString, QHash<QString, QString>> m_lookups;
};

// One build: the snapshot, the options and the walked (table, prefix) pairs.
class TreeWalk {
public:
    TreeWalk(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot, const QString& rootKey,
             const PathTreeOptions& options)
        : m_messages(messages), m_snapshot(snapshot), m_rootKey(rootKey), m_options(options), m_paths(snapshot, rootKey) {}

    QList<PathNode> walk(const QString& entityKey, const QString& pathPrefix, const QString& labelPrefix, int depth);
    QHash<QString, QString> takeLabels() { return std::move(m_labels); }

private:
    const EntityRow* entity(const QString& key) const {
        const auto it = m_snapshot.entities.constFind(key);
        return it == m_snapshot.entities.constEnd() ? nullptr : &*it;
    }
    QString primaryKey(const QString& key) const {
        const EntityRow* row = entity(key);
        return row ? row->primaryKey : QStringLiteral("id");
    }
    QSet<QString> computedOf(const QString& key) const {
        if (!m_options.computedByEntity) return {};
        return m_options.computedByEntity->value(key);
    }
    bool skipped(const QString& tableKey, const QString& fieldName) const {
        return m_options.excludeComputed && tableKey == m_rootKey && computedOf(tableKey).contains(fieldName);
    }
    // Copies (shared, cheap): a later insert may move the stored maps.
    QHash<QString, QString> formulasOf(const QString& key) {
        auto it = m_formulas.find(key);
        if (it == m_formulas.end()) it = m_formulas.insert(key, formulaMap(m_snapshot, key));
        return *it;
    }
    PathNode collection(const RelationRow& relation, const QString& pathPrefix, const QString& labelPrefix,
                        const QString& pkSql);

    const BuilderRepoMessages& m_messages;
    const BuilderMetaSnapshot& m_snapshot;
    const QString m_rootKey;
    const PathTreeOptions& m_options;
    PathResolver m_paths;
    QHash<QString, QHash<QString, QString>> m_formulas;
    QSet<QString> m_walked;
    QHash<QString, QString> m_labels;
};

bool isSummable(const QString& type) {
    return type == QLatin1String("int") || type == QLatin1String("real") || type == QLatin1String("bool");
}

bool isOrderable(const QString& type) {
    static const QSet<QString> types{QStringLiteral("int"),  QStringLiteral("real"),     QStringLiteral("bool"),
                                     QStringLiteral("date"), QStringLiteral("datetime"), QStringLiteral("datetime_tz"),
                                     QStringLiteral("text"), QStringLiteral("text_multiline")};
    return types.contains(type);
}

QList<PathNode> TreeWalk::walk(const QString& entityKey, const QString& pathPrefix, const QString& labelPrefix,
                               int depth) {
    if (depth < 0) return {};
    const QString walkedKey = entityKey + QChar(0x1f) + pathPrefix;
    if (m_walked.contains(walkedKey)) return {};
    m_walked.insert(walkedKey);

    const EntityRow* row = entity(entityKey);
    const QString pk = primaryKey(entityKey);
    const QString tableName = row ? row->tableName : entityKey;
    QList<FieldRow> fields = m_snapshot.fieldsOf(entityKey);
    const QHash<QString, QString> formulas = formulasOf(entityKey);
    const bool hasPkField =
        std::any_of(fields.cbegin(), fields.cend(), [&](const FieldRow& f) { return f.name == pk; });
    if (!hasPkField) {
        FieldRow id;
        id.name = pk;
        id.label = QStringLiteral("ID");
        id.type = QStringLiteral("int");
        fields.prepend(id);
    }
    const QHash<QString, QString> lookups = m_paths.lookupsOf(entityKey);

    // Where the prefix leads, resolved once for every field of this visit.
    const QStringList prefixSegments = pathPrefix.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const auto place = m_paths.follow(prefixSegments, prefixSegments.size());
    QString pkSql = tRef(pk);
    QString rowSql;
    if (!pathPrefix.isEmpty()) {
        if (place) pkSql = m_paths.columnSql(*place, pk);
        rowSql = m_paths.pathSql(pathPrefix).value_or(pkSql);
    }

    QList<PathNode> nodes;
    for (const FieldRow& field : fields) {
        if (skipped(entityKey, field.name)) continue;
        PathNode node;
        node.label = field.label;
        node.dottedPath = joined(pathPrefix, field.name, u".");
        node.labelPath = joined(labelPrefix, field.label, kArrow);
        m_labels.insert(node.dottedPath, node.labelPath);
        const auto formula = formulas.constFind(field.name);
        if (formula == formulas.constEnd()) {
            node.sql = place ? m_paths.columnSql(*place, field.name) : tRef(field.name);
        } else if (pathPrefix.isEmpty() && entityKey == m_rootKey) {
            node.sql = *formula;
        } else {
            QString expr = *formula;
            expr.replace(QStringLiteral("{t}"), quoteIdentifier(tableName));
            node.sql = concat({u"(SELECT ", expr, u" FROM ", quoteIdentifier(tableName), u" WHERE ",
                               quoteIdentifier(pk), u" = ", rowSql, u")"});
        }
        node.valueType = FieldPathTree::_formulaValueTypeFromFieldType(field.type);
        node.isDateTimeTz = field.type == QLatin1String("datetime_tz");
        const auto lookup = lookups.constFind(field.name);
        if (lookup != lookups.constEnd()) node.children = walk(*lookup, node.dottedPath, node.labelPath, depth - 1);
        nodes.append(std::move(node));
    }
    if (m_options.includeCollections)
        for (const RelationRow& relation : m_snapshot.relationsOf(entityKey))
            if (!relation.name.isEmpty() && !relation.childEntity.isEmpty())
                nodes.append(collection(relation, pathPrefix, labelPrefix, pkSql));
    return nodes;
}

PathNode TreeWalk::collection(const RelationRow& relation, const QString& pathPrefix, const QString& labelPrefix,
                              const QString& pkSql) {
    PathNode node;
    node.label = relation.name;
    node.dottedPath = joined(pathPrefix, relation.name, u".");
    node.labelPath = joined(labelPrefix, relation.name, kArrow);
    m_labels.insert(node.dottedPath, node.labelPath);

    const QString& child = relation.childEntity;
    QList<FieldRow> fields;
    for (const FieldRow& field : m_snapshot.fieldsOf(child))
        if (!skipped(child, field.name)) fields.append(field);

    const auto leaf = [&](const QString& path, const QString& label, const QString& sql, FormulaValueType type,
                          bool tz) {
        PathNode out;
        out.label = label;
        out.dottedPath = path;
        out.labelPath = concat({node.labelPath, kArrow, label});
        out.sql = sql;
        out.valueType = type;
        out.isDateTimeTz = tz;
        m_labels.insert(out.dottedPath, out.labelPath);
        node.children.append(std::move(out));
    };

    if (!m_options.includeCollectionAggs) {
        for (const FieldRow& field : fields)
            leaf(concat({node.dottedPath, u".", field.name}), field.label, QString(), FormulaValueType::unknown, false);
        return node;
    }

    const EntityRow* row = entity(child);
    const QString table = row && !row->tableName.isEmpty() ? row->tableName : child;
    const QString quotedTable = quoteIdentifier(table);
    // The end of every aggregate: the child rows of the current record.
    const QString from =
        concat({u" FROM ", quotedTable, u" WHERE ", quoteIdentifier(relation.foreignKeyInChild), u" = ", pkSql, u")"});
    const QHash<QString, QString> formulas = formulasOf(child);
    leaf(concat({node.dottedPath, u".__count"}), m_messages.pathCountLabel(),
         concat({u"COALESCE((SELECT COUNT(*)", from, u", 0)"}), FormulaValueType::number, false);
    const QString sumPrefix = m_messages.pathSumPrefix();
    for (const FieldRow& field : fields) {
        QString value = quoteIdentifier(field.name);
        if (const auto formula = formulas.constFind(field.name); formula != formulas.constEnd()) {
            value = *formula;
            value.replace(QStringLiteral("{t}"), quotedTable);
        }
        if (isSummable(field.type))
            leaf(concat({node.dottedPath, u".sum.", field.name}), concat({sumPrefix, field.label}),
                 concat({u"COALESCE((SELECT SUM(COALESCE(", value, u", 0))", from, u", 0)"}), FormulaValueType::number,
                 false);
        if (!isOrderable(field.type)) continue;
        const FormulaValueType type = FieldPathTree::_formulaValueTypeFromFieldType(field.type);
        const bool tz = field.type == QLatin1String("datetime_tz");
        leaf(concat({node.dottedPath, u".min.", field.name}), concat({u"Min: ", field.label}),
             concat({u"(SELECT MIN(", value, u")", from}), type, tz);
        leaf(concat({node.dottedPath, u".max.", field.name}), concat({u"Max: ", field.label}),
             concat({u"(SELECT MAX(", value, u")", from}), type, tz);
    }
    return node;
}

}  // namespace

PathTreeResult FieldPathTree::_buildPathTree(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot,
                                             const QString& rootKey, int depth, const PathTreeOptions& options) {
    TreeWalk walk(messages, snapshot, rootKey, options);
    PathTreeResult result;
    result.nodes = walk.walk(rootKey, QString(), QString(), depth);
    result.labelsByPath = walk.takeLabels();
    return result;
}

std::optional<QString> FieldPathTree::pathSqlExpr(const BuilderMetaSnapshot& snapshot, const QString& rootKey,
                                                  const QString& path) {
    return PathResolver(snapshot, rootKey).pathSql(path);
}

ComputedFieldMap FieldPathTree::_loadComputedFields(const BuilderMetaSnapshot& snapshot) {
    ComputedFieldMap out;
    for (const EntityRow& entity : snapshot.entityList) {
        if (entity.entityKey.isEmpty()) continue;
        QSet<QString>& names = out[entity.entityKey];
        for (const FormulaSource& formula : snapshot.formulasOf(entity.entityKey))
            if (formula.fieldName) names.insert(*formula.fieldName);
    }
    return out;
}

QList<FieldRow> FieldPathTree::_filterComputedFields(const QList<FieldRow>& fields, const QSet<QString>& computed) {
    if (computed.isEmpty()) return fields;
    QList<FieldRow> out;
    for (const FieldRow& field : fields)
        if (!computed.contains(field.name)) out.append(field);
    return out;
}

FormulaValueType FieldPathTree::_formulaValueTypeFromFieldType(const QString& type) {
    if (type == QLatin1String("date") || type == QLatin1String("datetime") || type == QLatin1String("datetime_tz"))
        return FormulaValueType::date;
    if (type == QLatin1String("int") || type == QLatin1String("real") || type == QLatin1String("bool"))
        return FormulaValueType::number;
    return FormulaValueType::unknown;
}

}  // namespace builder

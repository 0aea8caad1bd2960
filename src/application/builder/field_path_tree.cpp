#include "application/builder/field_path_tree.h"

#include "application/builder/field_path_text.h"
#include "data/sqlite/sql_quote.h"

#include <QStringList>

#include <algorithm>

namespace builder {

namespace {

const QString kArrow = QStringLiteral(" \u2192 ");

QString joined(const QString& prefix, const QString& part, QStringView separator) {
    return prefix.isEmpty() ? part : concatText({prefix, separator, part});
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

// The row a record of `entityKey` is read from: the root record, or the one
// the lookup `column` of `parent` holds.
std::shared_ptr<const PathSqlRow> rowOf(const BuilderMetaSnapshot& snapshot, const QString& entityKey,
                                        const std::shared_ptr<const PathSqlRow>& parent, const QString& column) {
    auto row = std::make_shared<PathSqlRow>();
    row->parent = parent;
    row->column = column;
    const auto it = snapshot.entities.constFind(entityKey);
    const bool known = it != snapshot.entities.constEnd();
    row->table = known ? it->tableName : entityKey;
    row->primaryKey = known ? it->primaryKey : QStringLiteral("id");
    return row;
}

// The SQL of a dotted path: its leading segments followed as lookup fields
// from the root table, its last one a column of the row they lead to.
std::optional<QString> pathSql(const BuilderMetaSnapshot& snapshot, const QString& rootKey, const QString& path) {
    const QStringList segments = path.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) return std::nullopt;
    QString entityKey = rootKey;
    std::shared_ptr<const PathSqlRow> row = rowOf(snapshot, rootKey, nullptr, QString());
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const QHash<QString, QString> lookups = lookupMap(snapshot, entityKey);
        const auto lookup = lookups.constFind(segments.at(i));
        if (lookup == lookups.constEnd()) return std::nullopt;
        entityKey = *lookup;
        row = rowOf(snapshot, entityKey, row, segments.at(i));
    }
    return row->columnSql(segments.constLast());
}

// One build: the snapshot, the options and the walked (table, prefix) pairs.
class TreeWalk {
public:
    TreeWalk(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot, const QString& rootKey,
             const PathTreeOptions& options)
        : m_messages(messages), m_snapshot(snapshot), m_rootKey(rootKey), m_options(options) {}

    // The nodes of one visit of `entityKey`, whose row is the record the
    // lookup `column` of `parent` holds (the root record without a parent).
    QList<PathNode> walk(const QString& entityKey, const QString& pathPrefix, const QString& labelPrefix, int depth,
                         const std::shared_ptr<const PathSqlRow>& parent = nullptr, const QString& column = {});

private:
    const EntityRow* entity(const QString& key) const {
        const auto it = m_snapshot.entities.constFind(key);
        return it == m_snapshot.entities.constEnd() ? nullptr : &*it;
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
                        const std::shared_ptr<const PathSqlRow>& row);
    // The Sum, Min and Max labels of a child table's listed fields, written
    // once per build and shared by every collection of that table.
    struct AggregateLabels {
        QStringList sum;
        QStringList min;
        QStringList max;
    };
    const AggregateLabels& aggregateLabelsOf(const QString& child, const QList<const FieldRow*>& fields) {
        auto it = m_aggregateLabels.find(child);
        if (it != m_aggregateLabels.end()) return *it;
        AggregateLabels labels;
        const QString sumPrefix = m_messages.pathSumPrefix();
        for (const FieldRow* field : fields) {
            labels.sum << concatText({sumPrefix, field->label});
            labels.min << concatText({u"Min: ", field->label});
            labels.max << concatText({u"Max: ", field->label});
        }
        return *m_aggregateLabels.insert(child, std::move(labels));
    }

    const BuilderRepoMessages& m_messages;
    const BuilderMetaSnapshot& m_snapshot;
    const QString m_rootKey;
    const PathTreeOptions& m_options;
    QHash<QString, QHash<QString, QString>> m_formulas;
    QHash<QString, QHash<QString, QString>> m_lookups;
    QSet<QString> m_walked;
    QHash<QString, AggregateLabels> m_aggregateLabels;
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
                               int depth, const std::shared_ptr<const PathSqlRow>& parent, const QString& column) {
    if (depth < 0) return {};
    const QString walkedKey = entityKey + QChar(0x1f) + pathPrefix;
    if (m_walked.contains(walkedKey)) return {};
    m_walked.insert(walkedKey);

    // The row every node of this visit reads from.
    const std::shared_ptr<const PathSqlRow> row = rowOf(m_snapshot, entityKey, parent, column);
    const QString& pk = row->primaryKey;
    const QList<FieldRow>& tableFields = m_snapshot.fieldsOf(entityKey);
    const QHash<QString, QString> formulas = formulasOf(entityKey);
    const bool hasPkField =
        std::any_of(tableFields.cbegin(), tableFields.cend(), [&](const FieldRow& f) { return f.name == pk; });
    FieldRow id;
    QList<const FieldRow*> fields;
    fields.reserve(tableFields.size() + 1);
    if (!hasPkField) {
        id.name = pk;
        id.label = QStringLiteral("ID");
        id.type = QStringLiteral("int");
        fields.append(&id);
    }
    for (const FieldRow& field : tableFields) fields.append(&field);
    auto it = m_lookups.constFind(entityKey);
    if (it == m_lookups.constEnd()) it = m_lookups.insert(entityKey, lookupMap(m_snapshot, entityKey));
    const QHash<QString, QString> lookups = *it;

    const bool atRoot = !parent;

    const QList<RelationRow>& relations =
        m_options.includeCollections ? m_snapshot.relationsOf(entityKey) : QList<RelationRow>();
    QList<PathNode> nodes;
    nodes.reserve(fields.size() + relations.size());
    for (const FieldRow* fieldRow : fields) {
        const FieldRow& field = *fieldRow;
        if (skipped(entityKey, field.name)) continue;
        PathNode node;
        node.label = field.label;
        node.dottedPath = joined(pathPrefix, field.name, u".");
        node.labelPath = joined(labelPrefix, field.label, kArrow);
        const auto formula = formulas.constFind(field.name);
        if (formula == formulas.constEnd())
            node.sql = PathSql::column(row, field.name);
        else if (atRoot)
            node.sql = PathSql::text(*formula);
        else
            node.sql = PathSql::formula(row, *formula);
        node.valueType = FieldPathTree::_formulaValueTypeFromFieldType(field.type);
        node.isDateTimeTz = field.type == QLatin1String("datetime_tz");
        const auto lookup = lookups.constFind(field.name);
        if (lookup != lookups.constEnd())
            node.children = walk(*lookup, node.dottedPath, node.labelPath, depth - 1, row, field.name);
        nodes.append(std::move(node));
    }
    for (const RelationRow& relation : relations)
        if (!relation.name.isEmpty() && !relation.childEntity.isEmpty())
            nodes.append(collection(relation, pathPrefix, labelPrefix, row));
    return nodes;
}

PathNode TreeWalk::collection(const RelationRow& relation, const QString& pathPrefix, const QString& labelPrefix,
                              const std::shared_ptr<const PathSqlRow>& row) {
    PathNode node;
    node.label = relation.name;
    node.dottedPath = joined(pathPrefix, relation.name, u".");
    node.labelPath = joined(labelPrefix, relation.name, kArrow);

    const QString& child = relation.childEntity;
    const QList<FieldRow>& allFields = m_snapshot.fieldsOf(child);
    QList<const FieldRow*> fields;
    fields.reserve(allFields.size());
    for (const FieldRow& field : allFields)
        if (!skipped(child, field.name)) fields.append(&field);

    const auto leaf = [&](const QString& path, const QString& label, PathSql sql, FormulaValueType type, bool tz) {
        PathNode out;
        out.label = label;
        out.dottedPath = path;
        out.labelPath = concatText({node.labelPath, kArrow, label});
        out.sql = std::move(sql);
        out.valueType = type;
        out.isDateTimeTz = tz;
        node.children.append(std::move(out));
    };

    if (!m_options.includeCollectionAggs) {
        node.children.reserve(fields.size());
        for (const FieldRow* field : fields)
            leaf(concatText({node.dottedPath, u".", field->name}), field->label, PathSql(), FormulaValueType::unknown,
                 false);
        return node;
    }
    // Count, then up to three aggregates a field (one allocation: the lists
    // of a tree hold most of its nodes).
    node.children.reserve(1 + 3 * fields.size());

    const EntityRow* childRow = entity(child);
    // The child rows of the current record, which every aggregate reads.
    auto rowsSource = std::make_shared<PathSqlRow>();
    rowsSource->parent = row;
    rowsSource->column = relation.foreignKeyInChild;
    rowsSource->table = childRow && !childRow->tableName.isEmpty() ? childRow->tableName : child;
    const std::shared_ptr<const PathSqlRow> rows = std::move(rowsSource);
    const QHash<QString, QString> formulas = formulasOf(child);
    leaf(concatText({node.dottedPath, u".__count"}), m_messages.pathCountLabel(),
         PathSql::aggregate(PathSql::Kind::count, rows), FormulaValueType::number, false);
    const AggregateLabels& labels = aggregateLabelsOf(child, fields);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldRow& field = *fields.at(i);
        std::optional<QString> formula;
        if (const auto it = formulas.constFind(field.name); it != formulas.constEnd()) formula = *it;
        if (isSummable(field.type))
            leaf(concatText({node.dottedPath, u".sum.", field.name}), labels.sum.at(i),
                 PathSql::aggregate(PathSql::Kind::sum, rows, field.name, formula), FormulaValueType::number, false);
        if (!isOrderable(field.type)) continue;
        const FormulaValueType type = FieldPathTree::_formulaValueTypeFromFieldType(field.type);
        const bool tz = field.type == QLatin1String("datetime_tz");
        leaf(concatText({node.dottedPath, u".min.", field.name}), labels.min.at(i),
             PathSql::aggregate(PathSql::Kind::min, rows, field.name, formula), type, tz);
        leaf(concatText({node.dottedPath, u".max.", field.name}), labels.max.at(i),
             PathSql::aggregate(PathSql::Kind::max, rows, field.name, formula), type, tz);
    }
    return node;
}

}  // namespace

PathTreeResult FieldPathTree::_buildPathTree(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot,
                                             const QString& rootKey, int depth, const PathTreeOptions& options) {
    TreeWalk walk(messages, snapshot, rootKey, options);
    PathTreeResult result;
    result.nodes = walk.walk(rootKey, QString(), QString(), depth);
    result.labelsByPath = PathLabels(result.nodes);
    return result;
}

std::optional<QString> FieldPathTree::pathSqlExpr(const BuilderMetaSnapshot& snapshot, const QString& rootKey,
                                                  const QString& path) {
    return pathSql(snapshot, rootKey, path);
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

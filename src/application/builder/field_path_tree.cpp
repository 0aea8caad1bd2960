#include "application/builder/field_path_tree.h"

#include "application/builder/field_path_text.h"
#include "data/sqlite/sql_quote.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace builder {

namespace {

const QStringView kArrow = kLabelPathSeparator;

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

// What the nodes of one tree are made from, shared by the makers of their
// children: the snapshot, the options and the Count and Sum texts, never
// changed, and per-table maps and labels, filled on first use. Nodes are
// made on the thread that reads the tree (see PathNode).
class TreeContext : public std::enable_shared_from_this<TreeContext> {
public:
    TreeContext(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot, const QString& rootKey,
                const PathTreeOptions& options)
        : m_snapshot(snapshot), m_rootKey(rootKey), m_options(options), m_countLabel(messages.pathCountLabel()),
          m_sumPrefix(messages.pathSumPrefix()), m_tracksWalks(!hasPlainNames(snapshot)) {}

    // The nodes of one visit of `entityKey`, whose row is the record the
    // lookup `column` of `parent` holds (the root record without a parent).
    QList<PathNode> walk(const QString& entityKey, const QString& pathPrefix, const QString& labelPrefix, int depth,
                         const std::shared_ptr<const PathSqlRow>& parent = nullptr, const QString& column = {});
    // Whether a visit of a table stops at a (table, path prefix) pair walked
    // before. A prefix is the path of a lookup node, made of lookup field
    // names only; just such names with a "." in them, empty ones or one
    // given to two fields of a table can give two lookup nodes one path.
    // Without them no pair comes twice and children are made when asked
    // for. With them the tree is made whole in walk order, so the first
    // visit of a pair is the one that lists the table.
    bool tracksWalks() const { return m_tracksWalks; }

private:
    static bool hasPlainNames(const BuilderMetaSnapshot& snapshot);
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
    // The fields a visit lists: a synthetic "ID" (kept in `id`) in front
    // when no field is named as the primary key, then the table's fields.
    QList<const FieldRow*> visitFields(const QString& entityKey, const QString& primaryKey, FieldRow& id) const;
    // Copies (shared, cheap): a later insert may move the stored maps.
    QHash<QString, QString> formulasOf(const QString& key) {
        auto it = m_formulas.find(key);
        if (it == m_formulas.end()) it = m_formulas.insert(key, formulaMap(m_snapshot, key));
        return *it;
    }
    QHash<QString, QString> lookupsOf(const QString& key) {
        auto it = m_lookups.find(key);
        if (it == m_lookups.end()) it = m_lookups.insert(key, lookupMap(m_snapshot, key));
        return *it;
    }
    // The fields of a collection's child table it lists.
    QList<const FieldRow*> collectionFields(const QString& child) const;
    PathNode collection(const RelationRow& relation, const QString& pathPrefix, const QString& labelPrefix,
                        const std::shared_ptr<const PathSqlRow>& row);
    // The Count and aggregates of a collection, or its child table's fields.
    QList<PathNode> collectionChildren(const RelationRow& relation, const QString& path, const QString& labelPath,
                                       const std::shared_ptr<const PathSqlRow>& row);
    // The Sum, Min and Max labels of a child table's listed fields, written
    // once per tree and shared by every collection of that table.
    struct AggregateLabels {
        QStringList sum;
        QStringList min;
        QStringList max;
    };
    const AggregateLabels& aggregateLabelsOf(const QString& child, const QList<const FieldRow*>& fields) {
        auto it = m_aggregateLabels.find(child);
        if (it != m_aggregateLabels.end()) return *it;
        AggregateLabels labels;
        for (const FieldRow* field : fields) {
            labels.sum << concatText({m_sumPrefix, field->label});
            labels.min << concatText({u"Min: ", field->label});
            labels.max << concatText({u"Max: ", field->label});
        }
        return *m_aggregateLabels.insert(child, std::move(labels));
    }

    const BuilderMetaSnapshot m_snapshot;
    const QString m_rootKey;
    const PathTreeOptions m_options;
    const QString m_countLabel;
    const QString m_sumPrefix;
    const bool m_tracksWalks;
    QHash<QString, QHash<QString, QString>> m_formulas;
    QHash<QString, QHash<QString, QString>> m_lookups;
    QSet<QString> m_walked;
    QHash<QString, AggregateLabels> m_aggregateLabels;
};

bool isSummable(const QString& type) {
    return type == QLatin1String("int") || type == QLatin1String("real") || type == QLatin1String("bool");
}

bool isOrderable(const QString& type) {
    static const QSet<QString> types{QStringLiteral("int"),      QStringLiteral("real"),
                                     QStringLiteral("bool"),     QStringLiteral("date"),
                                     QStringLiteral("datetime"), QStringLiteral("datetime_tz"),
                                     QStringLiteral("text"),     QStringLiteral("text_multiline")};
    return types.contains(type);
}

bool isPlainName(const QString& name) { return !name.isEmpty() && !name.contains(QLatin1Char('.')); }

bool TreeContext::hasPlainNames(const BuilderMetaSnapshot& snapshot) {
    for (auto it = snapshot.lookups.cbegin(); it != snapshot.lookups.cend(); ++it) {
        const QList<FieldRow>& fields = snapshot.fieldsOf(it.key());
        for (const LookupRow& lookup : *it) {
            if (!isPlainName(lookup.fieldName)) return false;
            const auto named = [&](const FieldRow& field) { return field.name == lookup.fieldName; };
            if (std::count_if(fields.cbegin(), fields.cend(), named) > 1) return false;
        }
    }
    return true;
}

QList<const FieldRow*> TreeContext::visitFields(const QString& entityKey, const QString& primaryKey,
                                                FieldRow& id) const {
    const QList<FieldRow>& tableFields = m_snapshot.fieldsOf(entityKey);
    const bool hasPkField =
        std::any_of(tableFields.cbegin(), tableFields.cend(), [&](const FieldRow& f) { return f.name == primaryKey; });
    QList<const FieldRow*> fields;
    fields.reserve(tableFields.size() + 1);
    if (!hasPkField) {
        id.name = primaryKey;
        id.label = QStringLiteral("ID");
        id.type = QStringLiteral("int");
        fields.append(&id);
    }
    for (const FieldRow& field : tableFields) fields.append(&field);
    return fields;
}

QList<PathNode> TreeContext::walk(const QString& entityKey, const QString& pathPrefix, const QString& labelPrefix,
                                  int depth, const std::shared_ptr<const PathSqlRow>& parent, const QString& column) {
    if (depth < 0) return {};
    if (m_tracksWalks) {
        const QString walkedKey = entityKey + QChar(0x1f) + pathPrefix;
        if (m_walked.contains(walkedKey)) return {};
        m_walked.insert(walkedKey);
    }

    // The row every node of this visit reads from.
    const std::shared_ptr<const PathSqlRow> row = rowOf(m_snapshot, entityKey, parent, column);
    FieldRow id;
    const QList<const FieldRow*> fields = visitFields(entityKey, row->primaryKey, id);
    const QHash<QString, QString> formulas = formulasOf(entityKey);
    const QHash<QString, QString> lookups = lookupsOf(entityKey);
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
        node.valueType = FieldPathTree::formulaValueTypeFromFieldType(field.type);
        node.isDateTimeTz = field.type == QLatin1String("datetime_tz");
        const auto lookup = lookups.constFind(field.name);
        // A visit of another table lists at least its ID or its fields; one
        // of the root table lists what the root level lists, which holds
        // the lookup that led there. So there are children, unless a visit
        // of the same pair came first (and then they are made at once).
        if (lookup != lookups.constEnd() && depth > 0) {
            auto make = [self = shared_from_this(), target = *lookup, path = node.dottedPath, labels = node.labelPath,
                         depth, row,
                         name = field.name] { return self->walk(target, path, labels, depth - 1, row, name); };
            node.setChildMaker(std::move(make), true);
        }
        nodes.append(std::move(node));
    }
    for (const RelationRow& relation : relations)
        if (!relation.name.isEmpty() && !relation.childEntity.isEmpty())
            nodes.append(collection(relation, pathPrefix, labelPrefix, row));
    return nodes;
}

QList<const FieldRow*> TreeContext::collectionFields(const QString& child) const {
    const QList<FieldRow>& allFields = m_snapshot.fieldsOf(child);
    QList<const FieldRow*> fields;
    fields.reserve(allFields.size());
    for (const FieldRow& field : allFields)
        if (!skipped(child, field.name)) fields.append(&field);
    return fields;
}

PathNode TreeContext::collection(const RelationRow& relation, const QString& pathPrefix, const QString& labelPrefix,
                                 const std::shared_ptr<const PathSqlRow>& row) {
    PathNode node;
    node.label = relation.name;
    node.dottedPath = joined(pathPrefix, relation.name, u".");
    node.labelPath = joined(labelPrefix, relation.name, kArrow);
    // With aggregates a collection always has its Count.
    const bool any = m_options.includeCollectionAggs || !collectionFields(relation.childEntity).isEmpty();
    auto make = [self = shared_from_this(), relation, path = node.dottedPath, labels = node.labelPath, row] {
        return self->collectionChildren(relation, path, labels, row);
    };
    node.setChildMaker(std::move(make), any);
    return node;
}

QList<PathNode> TreeContext::collectionChildren(const RelationRow& relation, const QString& path,
                                                const QString& labelPath,
                                                const std::shared_ptr<const PathSqlRow>& row) {
    const QString& child = relation.childEntity;
    const QList<const FieldRow*> fields = collectionFields(child);
    QList<PathNode> children;

    const auto leaf = [&](QString leafPath, const QString& label, PathSql sql, FormulaValueType type, bool tz) {
        PathNode out;
        out.label = label;
        out.dottedPath = std::move(leafPath);
        out.labelPath = concatText({labelPath, kArrow, label});
        out.sql = std::move(sql);
        out.valueType = type;
        out.isDateTimeTz = tz;
        children.append(std::move(out));
    };

    if (!m_options.includeCollectionAggs) {
        children.reserve(fields.size());
        for (const FieldRow* field : fields)
            leaf(concatText({path, u".", field->name}), field->label, PathSql(), FormulaValueType::unknown, false);
        return children;
    }
    // Count, then up to three aggregates a field (one allocation).
    children.reserve(1 + 3 * fields.size());

    const EntityRow* childRow = entity(child);
    // The child rows of the current record, which every aggregate reads.
    auto rowsSource = std::make_shared<PathSqlRow>();
    rowsSource->parent = row;
    rowsSource->column = relation.foreignKeyInChild;
    rowsSource->table = childRow && !childRow->tableName.isEmpty() ? childRow->tableName : child;
    const std::shared_ptr<const PathSqlRow> rows = std::move(rowsSource);
    const QHash<QString, QString> formulas = formulasOf(child);
    leaf(concatText({path, u".__count"}), m_countLabel, PathSql::aggregate(PathSql::Kind::count, rows),
         FormulaValueType::number, false);
    const AggregateLabels& labels = aggregateLabelsOf(child, fields);
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldRow& field = *fields.at(i);
        std::optional<QString> formula;
        if (const auto it = formulas.constFind(field.name); it != formulas.constEnd()) formula = *it;
        if (isSummable(field.type))
            leaf(concatText({path, u".sum.", field.name}), labels.sum.at(i),
                 PathSql::aggregate(PathSql::Kind::sum, rows, field.name, formula), FormulaValueType::number, false);
        if (!isOrderable(field.type)) continue;
        const FormulaValueType type = FieldPathTree::formulaValueTypeFromFieldType(field.type);
        const bool tz = field.type == QLatin1String("datetime_tz");
        leaf(concatText({path, u".min.", field.name}), labels.min.at(i),
             PathSql::aggregate(PathSql::Kind::min, rows, field.name, formula), type, tz);
        leaf(concatText({path, u".max.", field.name}), labels.max.at(i),
             PathSql::aggregate(PathSql::Kind::max, rows, field.name, formula), type, tz);
    }
    return children;
}

// Makes every child list, depth first in tree order.
void makeAll(const QList<PathNode>& nodes) {
    for (const PathNode& node : nodes) makeAll(node.children());
}

}  // namespace

PathTreeResult FieldPathTree::buildPathTree(const BuilderRepoMessages& messages, const BuilderMetaSnapshot& snapshot,
                                            const QString& rootKey, int depth, const PathTreeOptions& options) {
    const auto context = std::make_shared<TreeContext>(messages, snapshot, rootKey, options);
    PathTreeResult result;
    result.nodes = context->walk(rootKey, QString(), QString(), depth);
    if (context->tracksWalks()) makeAll(result.nodes);
    result.labelsByPath = PathLabels(result.nodes);
    return result;
}

std::optional<QString> FieldPathTree::pathSqlExpr(const BuilderMetaSnapshot& snapshot, const QString& rootKey,
                                                  const QString& path) {
    return pathSql(snapshot, rootKey, path);
}

ComputedFieldMap FieldPathTree::loadComputedFields(const BuilderMetaSnapshot& snapshot) {
    ComputedFieldMap out;
    for (const EntityRow& entity : snapshot.entityList) {
        if (entity.entityKey.isEmpty()) continue;
        QSet<QString>& names = out[entity.entityKey];
        for (const FormulaSource& formula : snapshot.formulasOf(entity.entityKey))
            if (formula.fieldName) names.insert(*formula.fieldName);
    }
    return out;
}

QList<FieldRow> FieldPathTree::filterComputedFields(const QList<FieldRow>& fields, const QSet<QString>& computed) {
    if (computed.isEmpty()) return fields;
    QList<FieldRow> out;
    for (const FieldRow& field : fields)
        if (!computed.contains(field.name)) out.append(field);
    return out;
}

FormulaValueType FieldPathTree::formulaValueTypeFromFieldType(const QString& type) {
    if (type == QLatin1String("date") || type == QLatin1String("datetime") || type == QLatin1String("datetime_tz"))
        return FormulaValueType::date;
    if (type == QLatin1String("int") || type == QLatin1String("real") || type == QLatin1String("bool"))
        return FormulaValueType::number;
    return FormulaValueType::unknown;
}

}  // namespace builder

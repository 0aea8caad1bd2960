#pragma once

#include "application/builder/field_path_sql.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace builder {

// Which operands of a formula may take part in date arithmetic.
enum class FormulaValueType { date, number, unknown };

// One node of a field-path tree: a field, a collection or an aggregate of a
// collection, with the dotted path stored metadata names it by, its labels
// and the SQL of its value for the current record of the root table ({t}
// form). The SQL is written when read (`sql` converts to QString;
// `sqlText()` says so outright).
//
// A node's children are either given (`setChildren`) or made by the tree
// builder the first time they are asked for (`setChildMaker`): a tree of
// tens of thousands of nodes costs only the levels somebody opens. Copies of
// a node share its children, so they are made once for all of them. Making
// them changes shared state without a lock: a tree is built and read on one
// thread (the UI thread) only.
struct PathNode {
    QString label;
    QString dottedPath;
    // The labels from the root level down to this node, joined by " → ".
    QString labelPath;
    // Empty for collections and for collection fields listed without
    // aggregates.
    PathSql sql;
    FormulaValueType valueType = FormulaValueType::unknown;
    bool isDateTimeTz = false;

    // The looked-up table's nodes under a lookup field, the collection's
    // nodes under a collection, empty for a leaf; made on the first call.
    const QList<PathNode>& children() const;
    // Whether children() is non-empty, without making them.
    bool hasChildren() const;
    void setChildren(QList<PathNode> children);
    // `make` gives the children when first asked for; `any` says beforehand
    // whether it gives at least one.
    void setChildMaker(std::function<QList<PathNode>()> make, bool any);

    QString sqlText() const { return sql.toString(); }
    // Compares the whole subtree, making every child list on both sides.
    friend bool operator==(const PathNode& a, const PathNode& b);

private:
    struct Children;
    std::shared_ptr<Children> m_children;
};

// The label path of every node of a tree by its dotted path, found by
// following the path down the tree (a tree holds tens of thousands of
// nodes, and a dialog asks for a few of them): only the nodes on the way are
// made.
class PathLabels {
public:
    PathLabels() = default;
    explicit PathLabels(QList<PathNode> nodes) : m_nodes(std::move(nodes)) {}

    // The label path of the node at `path`; `fallback` when there is none.
    QString value(const QString& path, const QString& fallback = QString()) const;
    bool contains(const QString& path) const { return find(path) != nullptr; }
    // Every dotted path with its label path (makes the whole tree).
    QHash<QString, QString> toHash() const;

private:
    const PathNode* find(const QString& path) const;

    QList<PathNode> m_nodes;
};

// A built tree: the root level in order, and the label path of every
// node's dotted path.
struct PathTreeResult {
    QList<PathNode> nodes;
    PathLabels labelsByPath;
};

}  // namespace builder

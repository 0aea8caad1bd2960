#pragma once

#include "application/builder/field_path_sql.h"

#include <QHash>
#include <QList>
#include <QString>

namespace builder {

// Which operands of a formula may take part in date arithmetic.
enum class FormulaValueType { date, number, unknown };

// One node of a field-path tree: a field, a collection or an aggregate of a
// collection, with the dotted path stored metadata names it by, its labels
// and the SQL of its value for the current record of the root table ({t}
// form). The SQL is written when read (`sql` converts to QString;
// `sqlText()` says so outright).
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
    QList<PathNode> children;

    QString sqlText() const { return sql.toString(); }
    bool operator==(const PathNode&) const = default;
};

// The label path of every node of a tree by its dotted path, found by
// following the path down the tree (a tree holds tens of thousands of
// nodes, and a dialog asks for a few of them).
class PathLabels {
public:
    PathLabels() = default;
    explicit PathLabels(QList<PathNode> nodes) : m_nodes(std::move(nodes)) {}

    // The label path of the node at `path`; `fallback` when there is none.
    QString value(const QString& path, const QString& fallback = QString()) const;
    bool contains(const QString& path) const { return find(path) != nullptr; }
    // Every dotted path with its label path.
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

#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace builder {

// Which operands of a formula may take part in date arithmetic.
enum class FormulaValueType { date, number, unknown };

// One node of a field-path tree: a field, a collection or an aggregate of a
// collection, with the dotted path stored metadata names it by, its labels
// and the SQL of its value for the current record of the root table ({t}
// form).
struct PathNode {
    QString label;
    QString dottedPath;
    // The labels from the root level down to this node, joined by " → ".
    QString labelPath;
    // Empty for collections and for collection fields listed without
    // aggregates.
    QString sql;
    FormulaValueType valueType = FormulaValueType::unknown;
    bool isDateTimeTz = false;
    QList<PathNode> children;

    bool operator==(const PathNode&) const = default;
};

// A built tree: the root level in order, and the label path of every
// node's dotted path.
struct PathTreeResult {
    QList<PathNode> nodes;
    QHash<QString, QString> labelsByPath;
};

}  // namespace builder

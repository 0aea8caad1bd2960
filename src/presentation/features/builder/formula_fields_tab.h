#pragma once

#include "application/builder/builder_field_row.h"
#include "application/builder/field_path_node.h"
#include "application/builder/formula_token.h"

#include <QWidget>

class PathNodeTreeView;

// The Fields tab of the formula builder. With a field-path tree: the extra
// blocks, then the tree, whose nodes add their own block (a node with
// children through "Add this field"). Without one: a wrap of buttons, the
// extra blocks then one per field.
class FormulaFieldsTab : public QWidget {
    Q_OBJECT
public:
    FormulaFieldsTab(const QList<builder::FieldRow>& fields, const QList<builder::PathNode>& nodes,
                     const QList<builder::FormulaToken>& extraTokens, QWidget* parent = nullptr);

    // The tree; null without nodes.
    PathNodeTreeView* tree() const { return m_tree; }
    static builder::FormulaToken nodeToken(const builder::PathNode& node);

signals:
    void tokenChosen(const builder::FormulaToken& token);

private:
    PathNodeTreeView* m_tree = nullptr;
};

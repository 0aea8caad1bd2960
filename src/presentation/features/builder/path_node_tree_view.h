#pragma once

#include "application/builder/field_path_node.h"

#include <QTreeView>

class PathNodeModel;

// The tiles of a field-path tree: a node is its label over its label path;
// a click on a node without children chooses it, a click on a node with
// children opens or closes it, and the check mark beside such a node (with
// the tooltip `actionTip`) chooses the node itself.
class PathNodeTreeView : public QTreeView {
    Q_OBJECT
public:
    PathNodeTreeView(const QList<builder::PathNode>& nodes, const QString& actionTip, QWidget* parent = nullptr);

    PathNodeModel* nodeModel() const { return m_model; }
    // What a click at `index` does; public so that tests and keyboard
    // activation take the same road.
    void activate(const QModelIndex& index);

signals:
    // The node stays owned by the view's model.
    void nodeChosen(const builder::PathNode* node);

private:
    PathNodeModel* m_model = nullptr;
};

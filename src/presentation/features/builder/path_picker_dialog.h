#pragma once

#include "application/builder/field_path_node.h"
#include "presentation/widgets/dialog_frame.h"

#include <optional>

class PathNodeTreeView;

// Chooses one node of a field-path tree and gives its dotted path: a click
// on a node without children, or the check mark "Select this field" of a
// node with children. "Cancel" and closing give none.
class PathPickerDialog : public DialogFrame {
    Q_OBJECT
public:
    PathPickerDialog(const QString& title, const QList<builder::PathNode>& nodes, QWidget* parent = nullptr);

    const std::optional<QString>& result() const { return m_result; }
    PathNodeTreeView* tree() const { return m_tree; }

    static std::optional<QString> pick(QWidget* parent, const QString& title, const QList<builder::PathNode>& nodes);

private:
    PathNodeTreeView* m_tree = nullptr;
    std::optional<QString> m_result;
};

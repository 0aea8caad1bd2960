/*
 * Runs a modal tree of field-path nodes: a chosen node's dotted path is stored before the dialog
 * is accepted, and `pick` hands back that stored value, which stays empty when nothing was chosen.
 */
#include "presentation/features/builder/path_picker_dialog.h"

#include "presentation/features/builder/path_node_tree_view.h"
#include "presentation/utils/modal_run.h"

PathPickerDialog::PathPickerDialog(const QString& title, const QList<builder::PathNode>& nodes, QWidget* parent)
    : DialogFrame(parent) {
    setObjectName(QStringLiteral("pathPickerDialog"));
    setTitle(title);
    m_tree = new PathNodeTreeView(nodes, tr("Select this field"), this);
    m_tree->setMinimumHeight(420);
    connect(m_tree, &PathNodeTreeView::nodeChosen, this, [this](const builder::PathNode* node) {
        // Stored before accept(), since `pick` reads the result from the dialog once it has
        // finished.
        m_result = node->dottedPath;
        accept();
    });
    setBody(m_tree, 480, 420);
    addCancelButton(tr("Cancel"));
}

std::optional<QString> PathPickerDialog::pick(QWidget* parent, const QString& title,
                                              const QList<builder::PathNode>& nodes) {
    return ModalRun::ask(new PathPickerDialog(title, nodes, parent),
                         [](PathPickerDialog& dialog) { return dialog.result(); });
}

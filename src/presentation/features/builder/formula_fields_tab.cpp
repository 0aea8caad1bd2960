/*
 * Offers formula blocks in one of two views and reports a choice from either through the same
 * tokenChosen signal. Without path nodes, the extra blocks and one block per field become buttons
 * in a scrolling wrap. With nodes, the extra blocks sit above a tree, and nodeToken turns a chosen
 * node into a block.
 */
#include "presentation/features/builder/formula_fields_tab.h"

#include "application/builder/formula_token_catalog.h"
#include "presentation/features/builder/path_node_tree_view.h"
#include "presentation/features/builder/token_button.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The returned widget has no parent; the scroll area or layout it is handed to takes it over. Each
// button keeps its own copy of its token, because the list may be a local of the constructor and
// gone by the time of a click.
QWidget* tokenWrap(const QList<builder::FormulaToken>& tokens, FormulaFieldsTab* tab) {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("formulaFieldButtons"));
    auto* flow = new FormFlowLayout(8, 8, content);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const builder::FormulaToken& token : tokens) {
        auto* button = new TokenButton(token.label, content);
        QObject::connect(button, &QPushButton::clicked, tab, [tab, token] { emit tab->tokenChosen(token); });
        flow->addWidget(button, [](double) { return -1.0; });
    }
    return content;
}

}  // namespace

FormulaFieldsTab::FormulaFieldsTab(const QList<builder::FieldRow>& fields, const QList<builder::PathNode>& nodes,
                                   const QList<builder::FormulaToken>& extraTokens, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("formulaFieldsTab"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (nodes.isEmpty()) {
        QList<builder::FormulaToken> tokens = extraTokens;
        for (const builder::FieldRow& field : fields) tokens << builder::FormulaTokenCatalog::fieldToken(field);
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(tokenWrap(tokens, this));
        column->addWidget(scroll);
        return;
    }
    if (!extraTokens.isEmpty()) column->addWidget(tokenWrap(extraTokens, this));
    m_tree = new PathNodeTreeView(nodes, tr("Add this field"), this);
    connect(m_tree, &PathNodeTreeView::nodeChosen, this,
            [this](const builder::PathNode* node) { emit tokenChosen(nodeToken(*node)); });
    // The stretch of 1 gives the tree the height that the extra blocks leave free.
    column->addWidget(m_tree, 1);
}

builder::FormulaToken FormulaFieldsTab::nodeToken(const builder::PathNode& node) {
    // The values go in by position, so this line must change along with the member order of
    // FormulaToken.
    return {node.labelPath, node.sql, node.valueType, node.isDateTimeTz};
}

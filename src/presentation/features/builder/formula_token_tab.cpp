/*
 * Lays out one button per catalog entry in a scrolling wrap and emits the whole entry on a click,
 * leaving it to the receiver to act on it.
 */
#include "presentation/features/builder/formula_token_tab.h"

#include "presentation/features/builder/token_button.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

FormulaTokenTab::FormulaTokenTab(const QList<builder::FormulaTokenButton>& buttons, QWidget* parent)
    : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* flow = new FormFlowLayout(8, 8, content);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const builder::FormulaTokenButton& button : buttons) {
        auto* widget = new TokenButton(button.label, content);
        // The entry is captured by copy, as the caller's list need not outlive the constructor.
        connect(widget, &QPushButton::clicked, this, [this, button] { emit buttonPressed(button); });
        flow->addWidget(widget, [](double) { return -1.0; });
    }
    setWidget(content);
}

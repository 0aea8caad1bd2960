#pragma once

#include "application/builder/formula_token_catalog.h"

#include <QScrollArea>

// One token tab of the formula builder (Calculate, Logic or Text/Date): a
// scrollable wrap of block buttons, 8 apart; a press hands the button over.
class FormulaTokenTab : public QScrollArea {
    Q_OBJECT
public:
    explicit FormulaTokenTab(const QList<builder::FormulaTokenButton>& buttons, QWidget* parent = nullptr);

signals:
    void buttonPressed(const builder::FormulaTokenButton& button);
};

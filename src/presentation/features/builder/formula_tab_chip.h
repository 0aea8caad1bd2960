#pragma once

#include <QPushButton>

// A tab of the formula builder as a pill; the selected one is filled with
// the primary colour.
class FormulaTabChip : public QPushButton {
    Q_OBJECT
public:
    explicit FormulaTabChip(const QString& label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

private:
    bool m_selected = false;
};

#pragma once

#include <QToolButton>

// The small button of a lookup field (Unlink, Choose): 22 by 40, never
// takes the keyboard focus.
class LookupIconButton : public QToolButton {
    Q_OBJECT
public:
    explicit LookupIconButton(QWidget* parent = nullptr);
    // Its 16-pixel icon fits the fixed 22 by 40.
    QSize minimumSizeHint() const override { return {kWidth, kHeight}; }
    static constexpr int kWidth = 22;
    static constexpr int kHeight = 40;
};

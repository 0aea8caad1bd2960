#pragma once

#include <QPushButton>

// A block button of the formula builder: one label in a box with rounded
// corners, the surface colour and an outline.
class TokenButton : public QPushButton {
    Q_OBJECT
public:
    explicit TokenButton(const QString& label, QWidget* parent = nullptr);
};

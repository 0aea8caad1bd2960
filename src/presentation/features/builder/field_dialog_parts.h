#pragma once

#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

// Pieces the builder's new-field dialogs share.
class FieldDialogParts {
public:
    // A hidden, word-wrapped label in the error colour, added to `column`.
    static QLabel* addErrorLabel(QVBoxLayout* column, QWidget* parent, const QString& objectName);
    // A label in the muted text colour, added to `column`.
    static QLabel* addMutedLabel(QVBoxLayout* column, QWidget* parent, const QString& objectName);
    // A bold heading, added to `column`.
    static QLabel* addHeading(QVBoxLayout* column, QWidget* parent, const QString& text);
};

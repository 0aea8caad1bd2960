/*
 * Makes the small labels that dialogs stack in a column; each is a child of the given parent, and
 * the caller keeps the pointer to fill or show it.
 */
#include "presentation/features/builder/field_dialog_parts.h"

#include <QLabel>
#include <QVBoxLayout>

QLabel* FieldDialogParts::addErrorLabel(QVBoxLayout* column, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    // Lightness runs from 0 to 255, so a window at 30 counts as dark and gets the pale red. The
    // choice is made once, when the label is created.
    const bool dark = parent->palette().color(QPalette::Window).lightness() < 128;
    label->setStyleSheet(dark ? QStringLiteral("color: #ffb4ab;") : QStringLiteral("color: #ba1a1a;"));
    label->hide();
    column->addWidget(label);
    return label;
}

QLabel* FieldDialogParts::addMutedLabel(QVBoxLayout* column, QWidget* parent, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
    return label;
}

QLabel* FieldDialogParts::addHeading(QVBoxLayout* column, QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    column->addWidget(label);
    return label;
}

/*
 * Builds small form pieces for dialogs, with the given parent owning the widgets; the switch and
 * the text field are also placed in the column, while the divider is left for the caller to place.
 */
#include "presentation/features/builder/builder_dialog_fields.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

QCheckBox* addSeedSwitch(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& subtitle) {
    auto* box = new QCheckBox(label, parent);
    column->addWidget(box);
    auto* note = new QLabel(subtitle, parent);
    note->setWordWrap(true);
    note->setForegroundRole(QPalette::PlaceholderText);
    // The left indent sets the note in under the checkbox's text.
    note->setContentsMargins(24, 0, 0, 0);
    column->addWidget(note);
    return box;
}

QLineEdit* addLabelledField(QVBoxLayout* column, QWidget* parent, const QString& label) {
    auto* caption = new QLabel(label, parent);
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(label);
    // With a buddy set, a mnemonic in the label moves the focus to the field.
    caption->setBuddy(field);
    // A layout of its own keeps the label close to its field, whatever spacing the column uses.
    auto* pair = new QVBoxLayout;
    pair->setSpacing(4);
    pair->addWidget(caption);
    pair->addWidget(field);
    column->addLayout(pair);
    return field;
}

QFrame* sectionDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

#pragma once

class QCheckBox;
class QFrame;
class QLineEdit;
class QString;
class QVBoxLayout;
class QWidget;

// The switch "Reference data in template" of the table dialogs with its
// subtitle below it, added to `column`.
QCheckBox* addSeedSwitch(QVBoxLayout* column, QWidget* parent, const QString& label, const QString& subtitle);

// A text field with its label above it, added to `column`.
QLineEdit* addLabelledField(QVBoxLayout* column, QWidget* parent, const QString& label);

// A sunken horizontal line between the sections of a dialog.
QFrame* sectionDivider(QWidget* parent);

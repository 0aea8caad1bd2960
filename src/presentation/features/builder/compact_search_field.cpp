/*
 * Turns a line edit into a fixed-height search box with a placeholder, Qt's clear button and a
 * leading icon without a handler.
 */
#include "presentation/features/builder/compact_search_field.h"

#include "presentation/utils/style_icons.h"

#include <QAction>
#include <QStyle>

CompactSearchField::CompactSearchField(const QString& hint, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(hint);
    setFixedHeight(42);
    setClearButtonEnabled(true);
    addAction(StyleIcons::standard(style(), QStyle::SP_FileDialogContentsView), QLineEdit::LeadingPosition);
}

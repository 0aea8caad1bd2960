/*
 * Sets up a push button's look and behaviour once, in the constructor.
 */
#include "presentation/features/builder/token_button.h"

TokenButton::TokenButton(const QString& label, QWidget* parent) : QPushButton(label, parent) {
    setProperty("formulaToken", true);
    // Otherwise Enter in a dialog could press this button while it has the focus.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(
        QStringLiteral("QPushButton { background: palette(base); color: palette(text);"
                       " border: 1px solid palette(mid); border-radius: 8px; padding: 6px 12px; }"
                       "QPushButton:hover { background: palette(alternate-base); }"));
}

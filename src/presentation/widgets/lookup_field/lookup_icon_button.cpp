/*
 * Fixes the size and look of the lookup field's focus-free icon buttons.
 */
#include "presentation/widgets/lookup_field/lookup_icon_button.h"

LookupIconButton::LookupIconButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setIconSize(QSize(16, 16));
    setFixedSize(kWidth, kHeight);
}

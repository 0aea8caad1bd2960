/*
 * Draws the plus icon and styles tool buttons as flat three-dot menu openers; both helpers are
 * stateless.
 */
#include "presentation/features/calendar_builder/calendar_builder_icons.h"

#include "presentation/utils/painted_icon.h"

#include <QToolButton>

QIcon CalendarBuilderIcons::plus(const QColor& colour) {
    return paintedIcon(16, [colour](QPainter& p) {
        // The strokes run from 3 to 13 and cross at (8, 8); the round caps of the 2-wide pen add 1
        // at each end, so the sign reaches from 2 to 14.
        QPen pen(colour, 2.0);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(8, 3), QPointF(8, 13));
        p.drawLine(QPointF(3, 8), QPointF(13, 8));
    });
}

void CalendarBuilderIcons::makeMenuButton(QToolButton* button) {
    button->setText(QStringLiteral("⋮"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    button->setStyleSheet(
        QStringLiteral("QToolButton { padding: 2px 8px; font-weight: bold; }"
                       "QToolButton::menu-indicator { image: none; width: 0px; }"));
}

#include "app/app_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
    // A focus ring of the keyboard stays as Fusion draws it.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
    const bool enabled = option->state & State_Enabled;
    QColor edge = option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Mid);
    if (!enabled) edge.setAlphaF(0.5f);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(edge, 1.5));
    const QRectF rect = QRectF(option->rect).adjusted(0.75, 0.75, -0.75, -0.75);
    if (element == PE_IndicatorRadioButton) {
        painter->drawEllipse(rect);
    } else {
        painter->drawRoundedRect(rect, 1.5, 1.5);
    }
    painter->restore();
}

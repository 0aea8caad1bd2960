#include "app/app_style.h"

#include "presentation/utils/readable_foreground.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The theme's outline colour, moved toward the readable text colour until it
// stands out 3:1 from both the window and the field fill, so that an unchecked
// box or radio button stays visible in every theme.
QColor visibleEdge(const QColor& outline, const QColor& window, const QColor& fill) {
    QColor toward = readableForeground(window);
    toward.setAlpha(255);
    QColor edge = outline;
    for (int step = 1; step <= 10 && (contrastRatio(edge, window) < 3.0 || contrastRatio(edge, fill) < 3.0); ++step) {
        const double t = step / 10.0;
        edge = QColor::fromRgbF(float(outline.redF() + (toward.redF() - outline.redF()) * t),
                                float(outline.greenF() + (toward.greenF() - outline.greenF()) * t),
                                float(outline.blueF() + (toward.blueF() - outline.blueF()) * t));
    }
    return edge;
}

}  // namespace

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) return;
    // A focus ring of the keyboard stays as Fusion draws it.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) return;
    const bool enabled = option->state & State_Enabled;
    const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
    QColor edge =
        visibleEdge(option->palette.color(group, QPalette::Mid), option->palette.color(group, QPalette::Window),
                    option->palette.color(group, QPalette::Base));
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

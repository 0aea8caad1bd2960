/*
 * Draws two eyes from a colour and a phase alone: the phase gives the lid height through
 * eyeHeight() and the pupils' sideways shift, so equal inputs need no repaint.
 */
#include "presentation/widgets/looking_eyes_painter.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace detail {

namespace {

constexpr double kOpenHeight = 18;
constexpr double kBlinkAt = 0.85;
constexpr double kBlinkHalfWidth = 0.025;
constexpr double kEyeHalfWidth = 5;
constexpr double kCentreY = 10;
// Below this height only the outline is drawn.
constexpr double kOutlineOnlyHeight = 4;

}  // namespace

double LookingEyesPainter::eyeHeight(double phase) {
    const double fromBlink = std::abs(phase - kBlinkAt);
    if (fromBlink >= kBlinkHalfWidth) return kOpenHeight;
    // Linear from 12% at the middle of the blink to 100% at its edge, so the height does not jump
    // there. Phase 0.86 is 0.01 away: 18 * (0.12 + 0.88 * 0.4) is about 8.5.
    return kOpenHeight * (0.12 + 0.88 * fromBlink / kBlinkHalfWidth);
}

void LookingEyesPainter::paint(QPainter& painter) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = eyeHeight(m_phase);
    // Phase 0.25 shifts the pupils 1.4 right, 0.75 shifts them 1.4 left.
    const double look = 1.4 * std::sin(2 * std::numbers::pi * m_phase);
    for (const double x : {6.0, 18.0}) {
        const QRectF eye(x - kEyeHalfWidth, kCentreY - h / 2, 2 * kEyeHalfWidth, h);
        if (h > kOutlineOnlyHeight) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(eye);
            painter.setBrush(m_color);
            painter.drawEllipse(QRectF(x + look - 2.25, 8.5, 4.5, 7));
        }
        // The outline comes last, over the fill and the pupil.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(m_color, 1.5));
        painter.drawEllipse(eye);
    }
    painter.restore();
}

bool LookingEyesPainter::shouldRepaint(const LookingEyesPainter& previous) const {
    return m_color != previous.m_color || m_phase != previous.m_phase;
}

}  // namespace detail

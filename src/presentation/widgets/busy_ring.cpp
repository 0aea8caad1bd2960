/*
 * Draws an open ring whose start angle a timer advances; the timer runs only between the show and
 * hide events, so a hidden ring costs no repaints.
 */
#include "presentation/widgets/busy_ring.h"

#include <QPainter>

namespace {
constexpr int kSize = 16;
constexpr int kStepMs = 40;
constexpr int kStepDegrees = 24;
}  // namespace

BusyRing::BusyRing(QWidget* parent) : QWidget(parent), m_colour(palette().color(QPalette::WindowText)) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // 24 degrees every 40 ms is 15 steps, or about 600 ms, a turn.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void BusyRing::setColour(const QColor& colour) {
    m_colour = colour;
    update();
}

void BusyRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_colour, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // ring clockwise; 270 degrees leave a quarter open.
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

void BusyRing::showEvent(QShowEvent*) { m_timer.start(); }

void BusyRing::hideEvent(QHideEvent*) { m_timer.stop(); }

#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QScrollBar>
#include <QScrollEvent>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kEdgeTolerance = 0.5;

// The vertical delta of a wheel event, positive when the content moves
// toward its end (the wheel turned down); 0 for scrolling that is mostly
// horizontal, which the scroll area gives to its horizontal bar.
double verticalDelta(const QWheelEvent* event) {
    if (std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y())) return 0;
    if (!event->pixelDelta().isNull()) return -event->pixelDelta().y();
    return -event->angleDelta().y();
}

}  // namespace

ScrollBoundaryHandoff::ScrollBoundaryHandoff(QAbstractScrollArea* inner, QAbstractScrollArea* outer)
    : QObject(inner), m_inner(inner), m_outer(outer) {
    inner->installEventFilter(this);
    inner->viewport()->installEventFilter(this);
}

QAbstractScrollArea* ScrollBoundaryHandoff::outerArea() const {
    if (m_outer) return m_outer;
    for (QWidget* w = m_inner->parentWidget(); w; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
    return nullptr;
}

bool ScrollBoundaryHandoff::atStart() const {
    const QScrollBar* bar = m_inner->verticalScrollBar();
    return bar->value() <= bar->minimum() + kEdgeTolerance;
}

bool ScrollBoundaryHandoff::atEnd() const {
    const QScrollBar* bar = m_inner->verticalScrollBar();
    return bar->value() >= bar->maximum() - kEdgeTolerance;
}

bool ScrollBoundaryHandoff::handOff(double distance) {
    QAbstractScrollArea* outer = outerArea();
    if (!outer) return false;
    QScrollBar* bar = outer->verticalScrollBar();
    const double wanted = std::round(bar->value() + distance);
    const int target = int(std::clamp(wanted, double(bar->minimum()), double(bar->maximum())));
    if (target == bar->value()) return false;
    bar->setValue(target);
    return true;
}

double ScrollBoundaryHandoff::wheelDistance(const QWheelEvent* event) const {
    if (!event->pixelDelta().isNull()) return -event->pixelDelta().y();
    const QAbstractScrollArea* outer = outerArea();
    const int step = outer ? outer->verticalScrollBar()->singleStep() : 1;
    return -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * step;
}

bool ScrollBoundaryHandoff::eventFilter(QObject* watched, QEvent* event) {
    // Only the two event types are looked at: the inner area also sends
    // events here while it is being torn down.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Wheel && type != QEvent::Scroll) || m_forwarding) return false;
    if (watched != m_inner && watched != m_inner->viewport()) return false;
    switch (type) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        return wheel->phase() == Qt::NoScrollPhase ? handleWheel(wheel) : handleWheelGesture(wheel);
    }
    case QEvent::Scroll: return handleScroll(static_cast<QScrollEvent*>(event));
    default: return false;
    }
}

bool ScrollBoundaryHandoff::handleWheel(QWheelEvent* event) {
    const double delta = verticalDelta(event);
    if (delta == 0) return false;
    if (delta < 0 ? !atStart() : !atEnd()) return false;
    if (handOff(wheelDistance(event))) {
        m_handingOff = true;
        QTimer::singleShot(0, this, [this] { m_handingOff = false; });
    }
    // The inner area has no use for it; taken so that it does not travel on.
    event->accept();
    return true;
}

void ScrollBoundaryHandoff::clearEdgeWhenLeft(bool atStart, bool atEnd) {
    if (!atStart) m_startedAtStart = false;
    if (!atEnd) m_startedAtEnd = false;
}

bool ScrollBoundaryHandoff::handleWheelGesture(QWheelEvent* event) {
    switch (event->phase()) {
    case Qt::ScrollBegin:
        m_startedAtStart = atStart();
        m_startedAtEnd = atEnd();
        // Taken, so that Qt sends the rest of the gesture here too.
        event->accept();
        return true;
    case Qt::ScrollEnd: m_startedAtStart = m_startedAtEnd = false; return false;
    default: break;
    }
    clearEdgeWhenLeft(atStart(), atEnd());
    const double delta = verticalDelta(event);
    if (delta == 0) return false;
    if (delta < 0 ? !atStart() : !atEnd()) return false;
    // All of this turn runs past the inner area's edge.
    if (!m_handingOff && (delta < 0 ? m_startedAtStart : m_startedAtEnd)) handOff(wheelDistance(event));
    event->accept();
    return true;
}

bool ScrollBoundaryHandoff::handleScroll(QScrollEvent* event) {
    switch (event->scrollState()) {
    case QScrollEvent::ScrollStarted:
        m_startedAtStart = atStart();
        m_startedAtEnd = atEnd();
        m_lastOvershoot = 0;
        return false;
    case QScrollEvent::ScrollFinished:
        m_startedAtStart = m_startedAtEnd = false;
        m_lastOvershoot = 0;
        return false;
    case QScrollEvent::ScrollUpdated: break;
    }
    const QScrollBar* bar = m_inner->verticalScrollBar();
    const double position = event->contentPos().y();
    clearEdgeWhenLeft(position <= bar->minimum() + kEdgeTolerance, position >= bar->maximum() - kEdgeTolerance);
    const double overshoot = event->overshootDistance().y() - m_lastOvershoot;
    m_lastOvershoot = event->overshootDistance().y();
    if (overshoot == 0 || m_handingOff) return false;
    if (!(overshoot > 0 ? m_startedAtEnd : m_startedAtStart)) return false;
    if (!handOff(overshoot)) return false;
    // The pane took the overscroll, so the inner area shows none.
    QScrollEvent settled(event->contentPos(), QPointF(), QScrollEvent::ScrollUpdated);
    m_forwarding = true;
    QCoreApplication::sendEvent(m_inner, &settled);
    m_forwarding = false;
    return true;
}

#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QScrollEvent;
class QWheelEvent;

// Passes vertical scrolling that an inner scroll area cannot use on to an
// outer one: a multiline editor or a child grid inside a scrolling record
// pane, or the explicit areas of a dialog.
//
// The handoff happens only at the inner area's edges (0.5 px tolerance): a
// wheel turn down at its end or up at its start moves the outer area by the
// distance the outer area itself would scroll for that turn, as a jump
// clamped to its range. A touchpad gesture (wheel phases) or a QScroller
// drag hands its overscroll off only when the gesture started at that edge,
// so a drag that reaches the end of the inner list stops there and only a
// new drag moves the pane. An inner area with nothing to scroll is at both
// edges and hands off every turn.
//
// The outer area is the one given, else (or once it is gone) the nearest
// enclosing QAbstractScrollArea; without one nothing is handed off. Events
// the inner area cannot use at its edge are taken here, so Qt's propagation
// of ignored wheel events never moves an outer area a second time.
//
// Installs itself as an event filter on the inner area and its viewport and
// is owned by the inner area.
class ScrollBoundaryHandoff : public QObject {
    Q_OBJECT
public:
    explicit ScrollBoundaryHandoff(QAbstractScrollArea* inner, QAbstractScrollArea* outer = nullptr);

    // The area scrolling is handed to now, or null.
    QAbstractScrollArea* outerArea() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool atStart() const;
    bool atEnd() const;
    // Moves the outer area by `distance` (its scroll bar's units); true when
    // it moved.
    bool handOff(double distance);
    // The distance the outer area scrolls for a wheel event; negative is up.
    double wheelDistance(const QWheelEvent* event) const;
    bool handleWheel(QWheelEvent* event);
    bool handleWheelGesture(QWheelEvent* event);
    bool handleScroll(QScrollEvent* event);
    void clearEdgeWhenLeft(bool atStart, bool atEnd);

    QAbstractScrollArea* m_inner;  // owns this
    QPointer<QAbstractScrollArea> m_outer;
    bool m_startedAtStart = false;
    bool m_startedAtEnd = false;
    // A wheel event was handed off in this turn of the event loop.
    bool m_handingOff = false;
    double m_lastOvershoot = 0;
    bool m_forwarding = false;
};

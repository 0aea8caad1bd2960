/*
 * Draws a thin scroll strip from two child bars and turns mouse input into jumps, while subclasses
 * supply the thumb through thumb() and move their source in jumpToPointer(). A press only records
 * its point; movement beyond the drag distance starts a drag, and a release without a drag counts
 * as a click. Both routes settle m_grabOffset before they ask for a jump, because the jump is
 * worked out from it. Hovering animates m_thickness, and each animation step places the bars again
 * through refresh().
 */
#include "presentation/widgets/grid/grid_scroll_indicator.h"

#include <QApplication>
#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>

namespace {

// A rounded bar in its own colour: the track or the thumb.
class RoundedBar : public QWidget {
public:
    // The bars let the mouse through, so the strip below them gets the events in its own
    // coordinates.
    explicit RoundedBar(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setColour(const QColor& colour) {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        const QRectF r = rect();
        // Half the shorter side makes the ends semicircles: a bar of 4 by 100 gets a radius of 2.
        const double radius = std::min(r.width(), r.height()) / 2.0;
        painter.drawRoundedRect(r, radius, radius);
    }

private:
    QColor m_colour;
};

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

}  // namespace

GridScrollIndicator::GridScrollIndicator(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), m_orientation(orientation) {
    m_track = new RoundedBar(this);
    m_thumb = new RoundedBar(this);
    setCursor(Qt::PointingHandCursor);
    setMouseTracking(true);
    m_widen.setDuration(kHoverMs);
    m_widen.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_widen, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_thickness = value.toDouble();
        refresh();
    });
    // Only the colours are set here; refresh() would call thumb(), which is still pure virtual
    // while this constructor runs.
    applyColours();
}

double GridScrollIndicator::trackLength() const { return m_orientation == Qt::Vertical ? height() : width(); }

void GridScrollIndicator::refresh() {
    const std::optional<Thumb> t = thumb();
    m_track->setVisible(t.has_value());
    m_thumb->setVisible(t.has_value());
    if (!t) return;
    const int thick = static_cast<int>(std::lround(m_thickness));
    if (m_orientation == Qt::Vertical) {
        // The bars keep to the right edge and widen leftwards: in a strip of 16 pixels x goes from
        // 12 to 8.
        const int x = width() - thick;
        m_track->setGeometry(x, 0, thick, height());
        // At least one pixel long, so that a length rounded down to 0 still shows.
        m_thumb->setGeometry(x, static_cast<int>(std::lround(t->start)), thick,
                             std::max(1, static_cast<int>(std::lround(t->length))));
    } else {
        const int y = height() - thick;
        m_track->setGeometry(0, y, width(), thick);
        m_thumb->setGeometry(static_cast<int>(std::lround(t->start)), y,
                             std::max(1, static_cast<int>(std::lround(t->length))), thick);
    }
}

double GridScrollIndicator::along(const QPointF& point) const {
    return m_orientation == Qt::Vertical ? point.y() : point.x();
}

void GridScrollIndicator::setHovered(bool hovered) {
    if (m_hovered == hovered) return;
    m_hovered = hovered;
    m_widen.stop();
    // Starts from the thickness reached so far, so that leaving the strip halfway through the
    // widening turns back without a jump.
    m_widen.setStartValue(m_thickness);
    m_widen.setEndValue(hovered ? kWideTrack : kThinTrack);
    m_widen.start();
}

void GridScrollIndicator::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void GridScrollIndicator::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

// Settles where the thumb is held for the whole drag. With a thumb from 20 to 60, a press at 30
// gives an offset of 10 and moves nothing; a press at 80 gives 20, half the length, and asks for a
// start at 60.
void GridScrollIndicator::startDrag(double pointer) {
    const std::optional<Thumb> t = thumb();
    if (!t) return;
    if (pointer >= t->start && pointer <= t->start + t->length) {
        m_grabOffset = pointer - t->start;
        return;
    }
    m_grabOffset = t->length / 2.0;
    jumpToPointer(pointer);
}

void GridScrollIndicator::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressPoint = event->position();
    event->accept();
}

void GridScrollIndicator::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressed) return QWidget::mouseMoveEvent(event);
    const double pointer = along(event->position());
    if (!m_dragging) {
        // Only the distance along the axis counts, so a small slip of the hand or a sideways move
        // still ends as a click.
        if (std::abs(pointer - along(m_pressPoint)) < QApplication::startDragDistance()) return;
        m_dragging = true;
        // The thumb is taken at the press point, not at the present one; the jump below then makes
        // up the distance moved since.
        startDrag(along(m_pressPoint));
    }
    jumpToPointer(pointer);
    event->accept();
}

void GridScrollIndicator::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    // The last move has already placed the thumb, so the end of a drag must not be handled as a
    // click as well.
    if (m_dragging) {
        m_dragging = false;
        return;
    }
    const double pointer = along(event->position());
    const std::optional<Thumb> t = thumb();
    if (!t || (pointer >= t->start && pointer <= t->start + t->length)) return;
    m_grabOffset = t->length / 2.0;
    jumpToPointer(pointer);
    event->accept();
}

void GridScrollIndicator::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refresh();
}

void GridScrollIndicator::changeEvent(QEvent* event) {
    // The bars hold copies of their colours and would keep the old ones after a palette change.
    if (event->type() == QEvent::PaletteChange) applyColours();
    QWidget::changeEvent(event);
}

void GridScrollIndicator::applyColours() {
    // The palette has no outline roles: both use the text colour.
    const QColor onBackground = palette().color(QPalette::WindowText);
    // The header knows the bars only as QWidget, since RoundedBar is local here; the casts hold
    // because the constructor creates both as RoundedBar.
    static_cast<RoundedBar*>(m_track)->setColour(withAlpha(onBackground, 0.35));
    static_cast<RoundedBar*>(m_thumb)->setColour(withAlpha(onBackground, 0.75));
}

/*
 * Paints the grid's header row and turns mouse input on it into signals. One list of column states
 * feeds painting, hit testing and tooltips, with section n showing entry n - 1. A press on a
 * handle opens a drag that lasts until the left button is released; the moves in between are only
 * reported, so the receiver has to change the column widths. Hovering over a label starts a timer,
 * and showTooltip() then uses the column and position the last moves left behind.
 */
#include "presentation/widgets/grid/grid_header_view.h"

#include "presentation/widgets/grid/grid_column_layout.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

GridHeaderView::GridHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // Qt's own resizing and clicking are switched off because the mouse handlers below do both
    // jobs.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
    // Without tracking, moves arrive only while a button is held, so neither the cursor nor the
    // tooltip could follow a hovering pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setMinimumSectionSize(1);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(kTooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, &GridHeaderView::showTooltip);
}

// The entries must be in the order of the shown columns, since every lookup goes by position.
void GridHeaderView::setColumnStates(QList<ColumnState> states) {
    m_states = std::move(states);
    viewport()->update();
}

void GridHeaderView::setBackground(const QColor& colour) {
    m_background = colour;
    viewport()->update();
}

QSize GridHeaderView::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    // The height follows the font but stays at 36 or more: a font height of 16 gives 34 and so 36,
    // one of 20 gives 38.
    size.setHeight(std::max(fontMetrics().height() + 18, 36));
    return size;
}

// Writes `shownColumn`, counted from 0, only for Label and Handle; for other parts the caller's
// value stays. A section at 100 that is 80 wide ends at 180, so x = 161 is Label and x = 162 is
// Handle. A section no wider than the handle has no label part at all.
GridHeaderView::Part GridHeaderView::partAt(int x, int* shownColumn) const {
    const int logical = logicalIndexAt(x);
    if (logical < 0) return Part::None;
    if (logical == 0) return Part::Number;
    if (logical > m_states.size()) return Part::Margin;
    if (shownColumn) *shownColumn = logical - 1;
    const int right = sectionViewportPosition(logical) + sectionSize(logical);
    return x >= right - kHandleWidth ? Part::Handle : Part::Label;
}

// Has to match the steps of paintIcons(), which puts one gap before each icon. A filtered and
// sorted column needs 2 * (14 + 4) = 36 pixels.
int GridHeaderView::iconsWidth(const ColumnState& state) const {
    const int icons =
        int(state.filtered) + int(state.grouped) + int(state.sortAscending.has_value()) + int(state.totalled);
    return icons * (kIconSize + kIconGap);
}

// Draws the whole section without the base class. The save and restore around it also undo the
// pen, font and antialiasing that paintIcons() leaves changed.
void GridHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    // The colour is invalid until setBackground() gives one, and the palette's button colour
    // serves until then.
    const QColor background = m_background.isValid() ? m_background : palette().color(QPalette::Button);
    painter->fillRect(rect, background);
    const QColor text = palette().color(QPalette::WindowText);
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    painter->setFont(font);
    painter->setPen(text);
    if (logicalIndex == 0) {
        const QRect number(rect.left() + int(GridColumnLayout::kSideMargin), rect.top(),
                           int(GridColumnLayout::kNumberWidth), rect.height());
        painter->drawText(number, Qt::AlignCenter, QStringLiteral("№"));
    } else if (logicalIndex <= m_states.size()) {
        const ColumnState& state = m_states[logicalIndex - 1];
        // A sort alone shows its arrow but does not tint the column.
        if (state.filtered || state.grouped || state.totalled) {
            QColor accent = accentColour();
            accent.setAlphaF(0.12f);
            painter->fillRect(rect, accent);
        }
        // QRect::right() is the last pixel inside, so the 1 gives the same edge that partAt()
        // uses. With left 100 and width 80, right() is 179 and the handle starts at 162.
        const int handleLeft = rect.right() + 1 - kHandleWidth;
        const int icons = iconsWidth(state);
        // Room for the icons is taken off before the label is cut. In the same section with two
        // icons, 162 - 108 - 36 leaves 18 pixels for text; a very narrow column stops at 0.
        const int labelRoom = std::max(0, handleLeft - (rect.left() + 8) - icons);
        const QString label = painter->fontMetrics().elidedText(state.label, Qt::ElideRight, labelRoom);
        const QRect labelRect(rect.left() + 8, rect.top(), labelRoom, rect.height());
        painter->drawText(labelRect, Qt::AlignVCenter | Qt::AlignLeft, label);
        // The width of the cut text places the icons right behind it, not at the column's end.
        const int labelWidth = painter->fontMetrics().horizontalAdvance(label);
        paintIcons(painter, QRect(rect.left() + 8 + labelWidth, rect.top(), icons, rect.height()), state);
        // The resize handle: a thin divider in a 14 x 18 box.
        QColor divider = text;
        divider.setAlphaF(0.3f);
        painter->setPen(QPen(divider, 1));
        const int x = handleLeft + 2 + 7;
        const int middle = rect.center().y();
        painter->drawLine(x, middle - 9, x, middle + 9);
    }
    painter->restore();
}

// Draws the set flags in a fixed order. An unset flag takes no room, so the icons close up to the
// left.
void GridHeaderView::paintIcons(QPainter* painter, QRect area, const ColumnState& state) const {
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColour();
    painter->setPen(QPen(accent, 1.5));
    int x = area.left();
    const int top = area.center().y() - kIconSize / 2;
    // Each call moves x on, so it must be called exactly once per icon drawn. The boxes start 4,
    // 22, 40 and 58 pixels from the area's left.
    const auto nextBox = [&]() {
        x += kIconGap;
        const QRectF box(x, top, kIconSize, kIconSize);
        x += kIconSize;
        return box;
    };
    if (state.filtered) {
        const QRectF b = nextBox().adjusted(1, 2, -1, -2);
        QPainterPath funnel;
        funnel.moveTo(b.left(), b.top());
        funnel.lineTo(b.right(), b.top());
        funnel.lineTo(b.center().x() + 1.5, b.center().y());
        funnel.lineTo(b.center().x() + 1.5, b.bottom());
        funnel.lineTo(b.center().x() - 1.5, b.bottom() - 1.5);
        funnel.lineTo(b.center().x() - 1.5, b.center().y());
        funnel.closeSubpath();
        painter->fillPath(funnel, accent);
    }
    if (state.grouped) {
        const QRectF b = nextBox().adjusted(1, 3, -1, -3);
        // Three lines at the top, middle and bottom of the box, each starting 3 pixels further
        // right than the one above.
        for (int i = 0; i < 3; ++i) {
            const double y = b.top() + i * b.height() / 2.0;
            painter->drawLine(QPointF(b.left() + i * 3.0, y), QPointF(b.right(), y));
        }
    }
    // Tests whether a direction is present, not its value; a descending sort holds false and still
    // gets an arrow.
    if (state.sortAscending) {
        const QRectF b = nextBox().adjusted(2, 1, -2, -1);
        const double cx = b.center().x();
        painter->drawLine(QPointF(cx, b.top()), QPointF(cx, b.bottom()));
        // Ascending puts the tip at the top with the wings 4 pixels below it; descending mirrors
        // this.
        const double tipY = *state.sortAscending ? b.top() : b.bottom();
        const double wingY = *state.sortAscending ? b.top() + 4 : b.bottom() - 4;
        painter->drawLine(QPointF(cx, tipY), QPointF(cx - 4, wingY));
        painter->drawLine(QPointF(cx, tipY), QPointF(cx + 4, wingY));
    }
    if (state.totalled) {
        const QRectF b = nextBox();
        QFont font = painter->font();
        font.setPixelSize(kIconSize);
        font.setWeight(QFont::Bold);
        painter->setFont(font);
        painter->drawText(b, Qt::AlignCenter, QStringLiteral("Σ"));
    }
}

// Any press drops the tooltip but keeps m_tooltipColumn, so it does not come back until the
// pointer has left this label. Left presses on the number cell and the margin are accepted without
// a signal; other buttons go to the base class.
void GridHeaderView::mousePressEvent(QMouseEvent* event) {
    m_tooltipTimer.stop();
    QToolTip::hideText();
    if (event->button() != Qt::LeftButton) return QHeaderView::mousePressEvent(event);
    int column = -1;
    const Part part = partAt(event->position().toPoint().x(), &column);
    if (part == Part::Handle) {
        m_dragColumn = column;
        m_lastDragX = event->position().x();
        event->accept();
        return;
    }
    if (part == Part::Label) {
        emit labelPressed(column, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    event->accept();
}

void GridHeaderView::mouseMoveEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    // During a drag no hit test is made, so the drag and its cursor go on when the pointer leaves
    // the handle. Each signal carries the step since the last move: x going 100, 103, 101 gives 3,
    // then -2.
    if (m_dragColumn) {
        const double dx = event->position().x() - m_lastDragX;
        m_lastDragX = event->position().x();
        if (dx != 0.0) emit resizeDragged(*m_dragColumn, dx);
        event->accept();
        return;
    }
    int column = -1;
    const Part part = partAt(x, &column);
    viewport()->setCursor(part == Part::Handle ? Qt::SizeHorCursor : Qt::ArrowCursor);
    if (part == Part::Label) {
        // The timer starts only on entering another label. Moves within one label leave it running
        // and just update where the tooltip will appear.
        if (column != m_tooltipColumn) {
            QToolTip::hideText();
            m_tooltipColumn = column;
            m_tooltipTimer.start();
        }
        m_tooltipPosition = event->globalPosition().toPoint();
    } else {
        m_tooltipColumn = -1;
        m_tooltipTimer.stop();
    }
    event->accept();
}

void GridHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    // Only the left button ends a drag. The column is cleared before the signal, so its receivers
    // already find the drag closed, and the signal comes even if nothing moved.
    if (m_dragColumn && event->button() == Qt::LeftButton) {
        m_dragColumn.reset();
        emit resizeFinished();
        event->accept();
        return;
    }
    event->accept();
}

void GridHeaderView::leaveEvent(QEvent* event) {
    m_tooltipColumn = -1;
    m_tooltipTimer.stop();
    QHeaderView::leaveEvent(event);
}

bool GridHeaderView::viewportEvent(QEvent* event) {
    // Tooltips come from the 400 ms timer, not from the platform's delay.
    if (event->type() == QEvent::ToolTip) return true;
    return QHeaderView::viewportEvent(event);
}

void GridHeaderView::showTooltip() {
    // The states may have been replaced by a shorter list since the timer started, so the column
    // is checked again.
    if (m_tooltipColumn < 0 || m_tooltipColumn >= m_states.size()) return;
    QToolTip::showText(m_tooltipPosition, m_states[m_tooltipColumn].label, this);
}

/*
 * Draws a focusable row with a centred pill and reports clicks and keys through a callback,
 * without changing its own expansion. The owner passes the title, count and expansion to setState,
 * which schedules a repaint; after a toggle the arrow turns once setState brings the new value.
 * Painting and the tooltip share pillRect, whose width follows the number shown.
 */
#include "presentation/widgets/calendar/outside_work_toggle_row.h"

#include "presentation/widgets/calendar/calendar_surface_colors.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// Measuring in pillRect and drawing in paintEvent both take this font, so the number fits the
// pill.
QFont countFont(QFont font) {
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

OutsideWorkToggleRow::OutsideWorkToggleRow(bool isBefore, QWidget* parent) : QWidget(parent), m_isBefore(isBefore) {
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void OutsideWorkToggleRow::setState(const QString& title, int count, bool expanded) {
    m_title = title;
    m_count = count;
    m_expanded = expanded;
    setAccessibleName(title);
    update();
}

QRect OutsideWorkToggleRow::pillRect() const {
    const int textWidth = QFontMetrics(countFont(font())).horizontalAdvance(QString::number(m_count));
    // Padding, arrow box, gap, number, padding: a number 14 px wide gives a 72 px pill. paintEvent
    // repeats these figures, so change both together.
    const int width = 16 + 22 + 4 + textWidth + 16;
    return {(this->width() - width) / 2, 2, width, kHeight - 4};
}

bool OutsideWorkToggleRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (pillRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), m_title + QStringLiteral(": ") + QString::number(m_count), this,
                               pillRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void OutsideWorkToggleRow::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect pill = pillRect();
    const double mid = height() / 2.0;
    painter.setPen(QPen(colors.outsideWorkAccent, 1));
    painter.drawLine(QPointF(0, mid), QPointF(pill.left() - 6, mid));
    painter.drawLine(QPointF(pill.right() + 6, mid), QPointF(width(), mid));
    painter.setBrush(colors.outsideWorkFill);
    painter.setPen(
        QPen(hasFocus() ? palette().color(QPalette::Highlight) : colors.outsideWorkAccent, hasFocus() ? 2 : 1));
    // The half-pixel inset centres a 1 px outline on whole pixels, which keeps its straight edges
    // sharp.
    painter.drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), pill.height() / 2.0, pill.height() / 2.0);

    // The arrow: a chevron in a 22 px box.
    const QRectF arrow(pill.left() + 16, mid - 11, 22, 22);
    // As y grows downwards, -1 puts the chevron's tip 2.5 px above the centre and its ends 2.5 px
    // below.
    const double up = arrowPointsUp() ? -1 : 1;
    QPainterPath chevron;
    chevron.moveTo(arrow.center().x() - 5, arrow.center().y() - 2.5 * up);
    chevron.lineTo(arrow.center().x(), arrow.center().y() + 2.5 * up);
    chevron.lineTo(arrow.center().x() + 5, arrow.center().y() - 2.5 * up);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(colors.mutedText, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    painter.setFont(countFont(font()));
    painter.setPen(colors.mutedText);
    // QRect::right() is one less than left plus width, hence the + 1: a 72 px pill at 0 leaves 71
    // - 38 - 4 - 16 + 1 = 14 px, the number's width.
    painter.drawText(QRectF(arrow.right() + 4, pill.top(), pill.right() - arrow.right() - 4 - 16 + 1, pill.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, QString::number(m_count));
}

void OutsideWorkToggleRow::mouseReleaseEvent(QMouseEvent* event) {
    // The release also arrives here when the pointer has left the row with the button held, so the
    // position test lets a user cancel by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) toggle();
}

void OutsideWorkToggleRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        toggle();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OutsideWorkToggleRow::toggle() {
    // m_expanded stays as it is here; the receiver decides and answers through setState.
    if (onToggle) onToggle(!m_expanded);
}

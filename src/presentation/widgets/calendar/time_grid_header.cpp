/*
 * Paints the row of column boxes above a grid and reports which one was opened by mouse or
 * keyboard. setColumns supplies the labels and setGeometryOf the widths; painting, hit testing and
 * the size hint derive from these, with boxRect as the one source of a box's place.
 * m_focusedColumn is shared by mouse and keys and is kept within the labels. Whether the header
 * takes focus at all depends on onOpenColumn.
 */
#include "presentation/widgets/calendar/time_grid_header.h"

#include "presentation/widgets/calendar/calendar_surface_colors.h"
#include "presentation/widgets/calendar/calendar_time_texts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

TimeGridHeader::TimeGridHeader(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setAutoFillBackground(false);
}

void TimeGridHeader::setColumns(QStringList labels, int todayColumn, int maxLines) {
    m_labels = std::move(labels);
    m_todayColumn = todayColumn;
    m_maxLines = std::max(1, maxLines);
    // A shorter list of labels pulls the focused column back to the last one; without labels it
    // becomes 0.
    m_focusedColumn = std::clamp(m_focusedColumn, 0, std::max(0, int(m_labels.size()) - 1));
    // onOpenColumn is read here and not watched, so it has to be assigned before setColumns for
    // the focus policy and the cursor to follow it.
    setFocusPolicy(onOpenColumn ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(onOpenColumn ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    update();
}

void TimeGridHeader::setGeometryOf(double timeColumnWidth, double columnWidth) {
    m_timeColumnWidth = timeColumnWidth;
    m_columnWidth = columnWidth;
    updateGeometry();
    update();
}

QRectF TimeGridHeader::boxRect(int column) const {
    // The leading 12 matches the left margin of the grid's body, so boxes stand over their
    // columns. With widths of 76 and 148, column 1 starts at 12 + 76 + 148 + 4 = 240 and is 140
    // wide.
    return {12 + m_timeColumnWidth + column * m_columnWidth + 4, 8, m_columnWidth - 8, double(kHeight - 8 - 6)};
}

QSize TimeGridHeader::sizeHint() const {
    return {int(std::ceil(24 + m_timeColumnWidth + m_labels.size() * m_columnWidth)), kHeight};
}

void TimeGridHeader::paintEvent(QPaintEvent*) {
    const CalendarSurfaceColors colors = CalendarSurfaceColors::fromPalette(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), colors.headerFill);
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(colors.mutedText);
    painter.drawText(QRectF(12, 8, m_timeColumnWidth - 4, kHeight - 14), Qt::AlignLeft | Qt::AlignVCenter,
                     CalendarGridTexts::time());
    QFont label = font();
    label.setWeight(QFont::DemiBold);
    const QFontMetricsF metrics(label);
    for (int i = 0; i < m_labels.size(); ++i) {
        const QRectF box = boxRect(i);
        const bool today = i == m_todayColumn;
        painter.setPen(QPen(today ? colors.accentBorder : colors.border, 1));
        painter.setBrush(today ? colors.accentFill : colors.cellFill);
        // The half-pixel inset puts the 1 px pen on whole pixels, which keeps the straight edges
        // sharp.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        if (hasFocus() && i == m_focusedColumn) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
        }
        painter.setFont(label);
        painter.setPen(today ? colors.accentText : colors.text);
        const QRectF inner = box.adjusted(6, 2, -6, -2);
        // Up to m_maxLines lines, the last one cut with an ellipsis.
        QStringList lines;
        QTextLayout layout(m_labels[i], label);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(inner.width());
            // The last allowed line takes the whole rest of the label instead of its own wrapped
            // part, so the ellipsis appears only when text is really left over. With one line
            // allowed, that is the entire label.
            if (int(lines.size()) + 1 == m_maxLines) {
                lines.append(
                    metrics.elidedText(m_labels[i].mid(line.textStart()).simplified(), Qt::ElideRight, inner.width()));
                break;
            }
            lines.append(m_labels[i].mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        const double total = lines.size() * metrics.height();
        // The lines are centred as a block, so a one-line label sits in the middle of a box that
        // has room for two.
        double y = inner.center().y() - total / 2;
        for (const QString& line : lines) {
            painter.drawText(QRectF(inner.left(), y, inner.width(), metrics.height()), Qt::AlignCenter, line);
            y += metrics.height();
        }
    }
}

void TimeGridHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (!onOpenColumn || event->button() != Qt::LeftButton) return;
    // The gaps between boxes and the area over the time column open nothing.
    for (int i = 0; i < m_labels.size(); ++i)
        if (boxRect(i).contains(event->position())) {
            m_focusedColumn = i;
            onOpenColumn(i);
            return;
        }
}

void TimeGridHeader::keyPressEvent(QKeyEvent* event) {
    if (!onOpenColumn || m_labels.isEmpty()) return QWidget::keyPressEvent(event);
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_focusedColumn =
            std::clamp(m_focusedColumn + (event->key() == Qt::Key_Right ? 1 : -1), 0, int(m_labels.size()) - 1);
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // The index is valid here: labels are known to exist, and setColumns and the arrow keys keep
    // it in range.
    case Qt::Key_Space: onOpenColumn(m_focusedColumn); return;
    default: QWidget::keyPressEvent(event);
    }
}

bool TimeGridHeader::event(QEvent* event) {
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange ||
        event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return QWidget::event(event);
}

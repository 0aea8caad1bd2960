/*
 * Draws a single text line cut to the widget's present width. The full string is kept for the
 * tooltip and the size hint, and the shortened one is never stored, so painting and shownText()
 * agree at one width and font.
 */
#include "presentation/features/calendar/elided_line.h"

#include <QPainter>

ElidedLine::ElidedLine(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLine::setText(const QString& text) {
    // An unchanged text returns here and costs neither a layout pass nor a repaint.
    if (text == m_text) return;
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

void ElidedLine::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    update();
}

QString ElidedLine::shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideRight, width()); }

QSize ElidedLine::sizeHint() const { return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()}; }

QSize ElidedLine::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void ElidedLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), int(m_alignment | Qt::TextSingleLine), shownText());
}

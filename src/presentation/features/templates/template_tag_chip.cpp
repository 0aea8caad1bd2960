/*
 * Draws its text centred in a pill, with a fill picked at paint time so that a chip without its
 * own colour follows the palette.
 */
#include "presentation/features/templates/template_tag_chip.h"

#include "presentation/utils/readable_foreground.h"

#include <QEvent>
#include <QPainter>

TemplateTagChip::TemplateTagChip(const QString& text, std::optional<QColor> colour, QWidget* parent)
    : QLabel(text, parent), m_colour(std::move(colour)) {
    setObjectName(QStringLiteral("templateTagChip"));
    setContentsMargins(10, 3, 10, 3);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    setFont(small);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor TemplateTagChip::fill() const { return m_colour.value_or(palette().color(QPalette::AlternateBase)); }

void TemplateTagChip::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QLabel::changeEvent(event);
}

void TemplateTagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor background = fill();
    QColor border = palette().color(QPalette::Mid);
    border.setAlphaF(0.5f);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background);
    // Half a pixel in on each side, the 1 pixel border lies on whole pixels: a 60 by 20 chip gives
    // a 59 by 19 pill with corner radius 9.5.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(readableText(background, palette().color(QPalette::WindowText)));
    painter.setFont(font());
    // QLabel's own painting is not called, so the text is drawn here, inside the constructor's
    // margins.
    painter.drawText(contentsRect(), Qt::AlignCenter, text());
}

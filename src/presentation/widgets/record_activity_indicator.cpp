/*
 * Paints a rounded badge with a small moving drawing, a pencil or a pair of eyes, next to a label.
 * One endless animation feeds setPhase() with values from 0 to 1, and both drawings derive their
 * pose from that phase. The setters store a change, request a repaint and call updateAnimation(),
 * which showing the widget does too; hiding pauses it. Measuring and painting share the same
 * padding constants, so sizeHint(), drawingRect() and labelRect() have to change together.
 */
#include "presentation/widgets/record_activity_indicator.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {

constexpr int kPaddingX = 8;
constexpr int kPaddingY = 5;
constexpr int kGap = 5;
constexpr int kRadius = 12;
constexpr int kFontPx = 12;
constexpr double kBackgroundOpacity = 0.12;
constexpr QSizeF kDrawing = detail::LookingEyesPainter::kSize;
constexpr double kPencilIcon = 20;

// An outlined pencil on a 24-unit grid, its point at the lower left: the
// point, the body and the eraser, with the two joints drawn across.
QPainterPath pencilOutline() {
    QPainterPath path;
    const double half = 2.6;
    // The pencil is first laid flat around the origin, 25 units long and 5.2 wide, with its point
    // at the left end.
    path.moveTo(-12.5, 0);
    path.lineTo(-8, -half);
    path.lineTo(12.5, -half);
    path.lineTo(12.5, half);
    path.lineTo(-8, half);
    path.closeSubpath();
    path.moveTo(-8, -half);
    path.lineTo(-8, half);
    path.moveTo(8.5, -half);
    path.lineTo(8.5, half);
    // The steps apply to the path in reverse order: turn, move to the grid's centre, scale. The
    // point at (-12.5, 0) turns to about (-8.8, 8.8), moves to (3.2, 20.8) and ends near (2.6,
    // 17.4) in the 20-unit icon.
    QTransform onGrid;
    onGrid.scale(kPencilIcon / 24, kPencilIcon / 24);
    onGrid.translate(12, 12);
    onGrid.rotate(-45);
    return onGrid.map(path);
}

}  // namespace

RecordActivityIndicator::RecordActivityIndicator(bool editing, const QString& label, const QColor& color,
                                                 QWidget* parent)
    : QWidget(parent), m_editing(editing), m_label(label), m_color(color), m_eyes(color, 0) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setMaximumWidth(kMaxWidth);
    setToolTip(label);
    setAccessibleName(label);
}

void RecordActivityIndicator::setEditing(bool editing) {
    if (editing == m_editing) return;
    m_editing = editing;
    // The phase is kept, so the other drawing goes on from the same moment of the cycle.
    update();
    updateAnimation();
}

void RecordActivityIndicator::setLabel(const QString& label) {
    if (label == m_label) return;
    m_label = label;
    setToolTip(label);
    setAccessibleName(label);
    // The size hint depends on the label, so the layout has to ask for it again.
    updateGeometry();
    update();
    updateAnimation();
}

void RecordActivityIndicator::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    // The eyes painter carries its own colour, so it is rebuilt at the current phase.
    m_eyes = detail::LookingEyesPainter(color, m_phase);
    update();
    updateAnimation();
}

bool RecordActivityIndicator::isAnimating() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

// Brings the animation in line with the present state and may be called repeatedly. While hidden
// it does nothing, since showEvent() calls it again.
void RecordActivityIndicator::updateAnimation() {
    if (!isVisible()) return;
    // With interface effects switched off the drawing rests at its current phase. The setting is
    // read only when this method runs.
    if (!QApplication::isEffectEnabled(Qt::UI_General)) {
        if (isAnimating()) m_animation->pause();
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(kCycleMs);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& value) { setPhase(value.toDouble()); });
    }
    // Resuming goes on from the paused phase, whereas start() would jump back to the beginning.
    if (m_animation->state() == QAbstractAnimation::Paused)
        m_animation->resume();
    else if (m_animation->state() == QAbstractAnimation::Stopped)
        m_animation->start();
}

void RecordActivityIndicator::setPhase(double phase) {
    m_phase = phase;
    const detail::LookingEyesPainter eyes(m_color, phase);
    // The pencil is repainted at each step, the eyes only when they differ visibly from those last
    // kept. Only the drawing's area is updated, not the label.
    if (m_editing || eyes.shouldRepaint(m_eyes)) {
        m_eyes = eyes;
        update(drawingRect().toAlignedRect());
    }
}

void RecordActivityIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    updateAnimation();
}

// A hidden badge needs no frames; it goes on from the same phase when shown.
void RecordActivityIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (isAnimating()) m_animation->pause();
}

QFont RecordActivityIndicator::labelFont() const {
    QFont f = font();
    f.setPixelSize(kFontPx);
    return f;
}

QSize RecordActivityIndicator::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    // The text's fractional advance rounded up: a width rounded down makes
    // the painted label elide its last letter.
    const int text = int(std::ceil(QFontMetricsF(labelFont()).horizontalAdvance(m_label))) + 1;
    // A text 60.2 wide counts as 62, which makes the badge 83 plus the drawing's width: 8 + 5 + 62
    // + 8.
    const int width = kPaddingX + int(kDrawing.width()) + kGap + text + kPaddingX;
    const int height = kPaddingY + std::max(int(kDrawing.height()), metrics.height()) + kPaddingY;
    // A label too long for kMaxWidth is cut here and shortened with an ellipsis by shownLabel().
    return QSize(std::min(width, kMaxWidth), height);
}

// Equal to the size hint, so layouts do not squeeze the label below the width it asks for.
QSize RecordActivityIndicator::minimumSizeHint() const { return sizeHint(); }

QString RecordActivityIndicator::shownLabel() const {
    return QFontMetrics(labelFont()).elidedText(m_label, Qt::ElideRight, labelRect().width());
}

QRectF RecordActivityIndicator::drawingRect() const {
    return QRectF(QPointF(kPaddingX, (height() - kDrawing.height()) / 2), kDrawing);
}

QRect RecordActivityIndicator::labelRect() const {
    const int left = kPaddingX + int(kDrawing.width()) + kGap;
    // A badge narrower than its fixed parts gets an empty text area rather than a negative width.
    return QRect(left, kPaddingY, std::max(0, width() - left - kPaddingX), height() - 2 * kPaddingY);
}

void RecordActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor background = m_color;
    // Scales the colour's own alpha: an opaque colour gives 0.12, a half-transparent one 0.06.
    background.setAlphaF(m_color.alphaF() * kBackgroundOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);

    painter.save();
    // Both drawings are painted from their own origin, so the painter is moved to their corner
    // first.
    painter.translate(drawingRect().topLeft());
    if (m_editing)
        paintWritingPencil(painter, m_color, m_phase);
    else
        m_eyes.paint(painter);
    painter.restore();

    const QFont font = labelFont();
    const QRect textArea = labelRect();
    painter.setFont(font);
    painter.setPen(m_color);
    // In right-to-left layouts the text moves to the right end of its area; the drawing stays on
    // the left.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
    painter.drawText(textArea, int(alignment), shownLabel());
}

void RecordActivityIndicator::paintWritingPencil(QPainter& painter, const QColor& color, double phase) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The line being written grows twice per cycle.
    const double written = 5 + 13 * std::fmod(2 * phase, 1.0);
    // At phase 0.25 the line is 11.5 long; just before 0.5 it nears 18, then it starts again at 5.
    painter.fillRect(QRectF(3, kDrawing.height() - 2 - 1.5, written, 1.5), color);

    // Two full swings per cycle, with zero at both ends, so the loop restarts without a jump. At
    // phase 0.125 the pencil is 2.5 to the right and tilted by 0.08 radians, about 4.6 degrees.
    const double wave = std::sin(4 * std::numbers::pi * phase);
    const QPointF centre(kDrawing.width() / 2 + 2.5 * wave,
                         kDrawing.height() / 2 + 1.2 * std::sin(8 * std::numbers::pi * phase));
    painter.translate(centre);
    painter.rotate(qRadiansToDegrees(0.08 * wave));
    // Moves the icon's middle onto the origin, so the tilt turns the pencil about its centre.
    painter.translate(-kPencilIcon / 2, -kPencilIcon / 2);
    // Built once and shared by later calls; it holds only the shape, as the colour comes from the
    // pen.
    static const QPainterPath outline = pencilOutline();
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    painter.restore();
}

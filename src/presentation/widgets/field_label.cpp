/*
 * Draws one line of text, shortened to the width the layout grants, and tells an enclosing
 * FieldLabelTooltip whether it was shortened. Changes of text, size, font, style or visibility
 * lead to measure(), which updates m_truncated and calls reportTruncation(). Painting and
 * measuring both use shownText(), so the reported state matches what is drawn.
 */
#include "presentation/widgets/field_label.h"

#include "presentation/widgets/field_label_tooltip.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>

FieldLabel::FieldLabel(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void FieldLabel::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    measure();
    update();
}

QString FieldLabel::shownText() const {
    return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

QSize FieldLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // Asks for the width of the full text, not the shown one, so a cut label can still grow back.
    return QSize(fontMetrics().horizontalAdvance(m_text) + m.left() + m.right(),
                 fontMetrics().height() + m.top() + m.bottom());
}

// The editor decides the width; the label only asks for its line.
QSize FieldLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return QSize(m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom());
}

void FieldLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // In a right-to-left layout this turns left into right alignment.
    const Qt::Alignment alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
    style()->drawItemText(&painter, contentsRect(), int(alignment), palette(), isEnabled(), shownText(),
                          foregroundRole());
}

void FieldLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    measure();
}

void FieldLabel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A report that comes due while the label is hidden is dropped, so showing it has to measure
    // again.
    measure();
}

void FieldLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        // A new font can change the text's width without any resize event, so the cut is checked
        // here too.
        updateGeometry();
        measure();
    }
}

void FieldLabel::measure() {
    m_truncated = !m_text.isEmpty() && shownText() != m_text;
    reportTruncation(m_truncated);
}

// Called from layout: the wrapper learns the state only after the layout
// pass, so that changing its tooltip never feeds back into the layout.
void FieldLabel::reportTruncation(bool truncated) {
    FieldLabelTooltip* scope = FieldLabelTooltip::maybeOf(this);
    if (!scope || scope->isLabelCut() == truncated) return;
    // With this as context the call is dropped if the label is destroyed first; the QPointer
    // covers the wrapper's destruction.
    QMetaObject::invokeMethod(
        this,
        [this, scope = QPointer<FieldLabelTooltip>(scope), truncated] {
            // Visibility and the wrapper's state are checked again, as either may have changed
            // while the call was queued.
            if (scope && isVisible() && scope->isLabelCut() != truncated) scope->setLabelCut(truncated);
        },
        Qt::QueuedConnection);
}

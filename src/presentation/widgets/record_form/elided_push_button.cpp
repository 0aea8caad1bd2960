/*
 * Paints a button with its label cut to the current width, keeping the full label apart for the
 * tooltip.
 */
#include "presentation/widgets/record_form/elided_push_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

ElidedPushButton::ElidedPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent), m_fullText(text) {
    // Ignoring the width hint lets a layout make the button narrower than its label.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QString ElidedPushButton::shownText() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Leaves 4 pixels spare; max avoids a negative width on tiny buttons.
    return fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, contents.width() - 4));
}

void ElidedPushButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shownText();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void ElidedPushButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // Updated on resize only.
    setToolTip(shownText() == m_fullText ? QString() : m_fullText);
}

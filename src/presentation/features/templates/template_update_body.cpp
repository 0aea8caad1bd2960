/*
 * Gives size hints whose height is worked out from a width set from outside, so that wrapped text
 * gets its full height.
 */
#include "presentation/features/templates/template_update_body.h"

#include <QLayout>

void TemplateUpdateBody::setLayoutWidth(int width) {
    m_width = width;
    // The layout and the parent's layout both cache hints; each is told to ask again.
    if (layout()) layout()->invalidate();
    updateGeometry();
}

int TemplateUpdateBody::heightAtLayoutWidth() const {
    QLayout* l = layout();
    return l->hasHeightForWidth() ? l->totalHeightForWidth(m_width) : l->totalSizeHint().height();
}

QSize TemplateUpdateBody::sizeHint() const {
    if (!layout() || m_width <= 0) return QWidget::sizeHint();
    return {m_width, heightAtLayoutWidth()};
}

QSize TemplateUpdateBody::minimumSizeHint() const {
    if (!layout() || m_width <= 0) return QWidget::minimumSizeHint();
    return {m_width, heightAtLayoutWidth()};
}

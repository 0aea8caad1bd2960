#include "presentation/widgets/field_label_tooltip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>

FieldLabelTooltip::FieldLabelTooltip(const QString& label, QWidget* child, QWidget* parent)
    : QWidget(parent), m_label(label), m_child(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(child);
}

FieldLabelTooltip* FieldLabelTooltip::maybeOf(const QWidget* widget) {
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* scope = qobject_cast<FieldLabelTooltip*>(w)) return scope;
    return nullptr;
}

void FieldLabelTooltip::setLabelCut(bool cut) {
    if (m_labelCut == cut) return;
    m_labelCut = cut;
    if (!cut && QToolTip::isVisible() && QToolTip::text() == m_label) QToolTip::hideText();
    emit labelCutChanged(cut);
}

bool FieldLabelTooltip::event(QEvent* event) {
    // Tooltip requests come from the mouse resting over a widget; those of
    // the editor's parts that show no tooltip of their own travel up to here.
    if (event->type() == QEvent::ToolTip) {
        if (!m_labelCut || m_label.isEmpty()) {
            event->ignore();
            return true;
        }
        auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), m_label, this);
        return true;
    }
    return QWidget::event(event);
}

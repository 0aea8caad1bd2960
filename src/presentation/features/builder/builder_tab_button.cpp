#include "presentation/features/builder/builder_tab_button.h"

#include <QEvent>

BuilderTabButton::BuilderTabButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setEnabled(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
    restyle();
}

void BuilderTabButton::setSelected(bool selected) {
    if (m_selected == selected) return;
    m_selected = selected;
    restyle();
}

void BuilderTabButton::setOnPressed(std::function<void()> onPressed) {
    m_onPressed = std::move(onPressed);
    setEnabled(static_cast<bool>(m_onPressed));
}

void BuilderTabButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void BuilderTabButton::restyle() {
    QFont f = font();
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    const QPalette& p = palette();
    const QColor colour = m_selected ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
    const QColor disabled = p.color(QPalette::Disabled, QPalette::WindowText);
    setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 8px 12px; background: transparent; }"
                                 "QPushButton:disabled { color: %2; }")
                      .arg(colour.name(QColor::HexArgb), disabled.name(QColor::HexArgb)));
}

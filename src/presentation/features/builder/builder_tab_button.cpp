#include "presentation/features/builder/builder_tab_button.h"

#include <QApplication>
#include <QEvent>

BuilderTabButton::BuilderTabButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setEnabled(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (m_onPressed) m_onPressed();
    });
    watchParent();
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
    if (event->type() == QEvent::ParentChange) watchParent();
}

void BuilderTabButton::watchParent() {
    if (m_watched) m_watched->removeEventFilter(this);
    m_watched = parentWidget();
    if (m_watched) m_watched->installEventFilter(this);
    restyle();
}

bool BuilderTabButton::eventFilter(QObject* watched, QEvent* event) {
    // The style sheet gives the button a palette of its own, which a new
    // theme passes by: the parent's palette tells of it.
    if (watched == m_watched && event->type() == QEvent::PaletteChange) restyle();
    return QPushButton::eventFilter(watched, event);
}

void BuilderTabButton::restyle() {
    // Setting the style sheet changes the palette again.
    if (m_restyling) return;
    m_restyling = true;
    QFont f = font();
    f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
    setFont(f);
    // The parent's palette: this button's own one carries the colours of
    // its style sheet.
    const QPalette p = parentWidget() ? parentWidget()->palette() : QApplication::palette();
    const QColor colour = m_selected ? p.color(QPalette::Highlight) : p.color(QPalette::WindowText);
    const QColor disabled = p.color(QPalette::Disabled, QPalette::WindowText);
    const QString sheet = QStringLiteral(
                              "QPushButton { color: %1; border: none; padding: 8px 12px; background: transparent; }"
                              "QPushButton:disabled { color: %2; }")
                              .arg(colour.name(QColor::HexArgb), disabled.name(QColor::HexArgb));
    if (sheet != styleSheet()) setStyleSheet(sheet);
    m_restyling = false;
}

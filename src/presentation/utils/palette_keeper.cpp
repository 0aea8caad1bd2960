/*
 * Watches its widget's palette and style changes and sets the kept roles again when one differs.
 */
#include "presentation/utils/palette_keeper.h"

#include <QEvent>
#include <QWidget>

PaletteKeeper::PaletteKeeper(QWidget* widget) : QObject(widget), m_widget(widget) { widget->installEventFilter(this); }

void PaletteKeeper::keep(Roles roles) {
    m_roles = std::move(roles);
    apply();
}

bool PaletteKeeper::eventFilter(QObject* watched, QEvent* event) {
    // setPalette() sends PaletteChange from within apply(), so m_applying keeps that event from
    // starting another round.
    if (watched == m_widget && !m_applying &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && drifted())
        apply();
    return QObject::eventFilter(watched, event);
}

bool PaletteKeeper::drifted() const {
    const QPalette shown = m_widget->palette();
    for (const auto& [role, colour] : m_roles)
        if (shown.color(role) != colour) return true;
    return false;
}

void PaletteKeeper::apply() {
    // Starts from an empty palette, so roles not set here go on being inherited.
    QPalette p;
    for (const auto& [role, colour] : m_roles) p.setColor(role, colour);
    m_applying = true;
    m_widget->setPalette(p);
    m_applying = false;
}

/*
 * Lays out a dialog's main widget above an optional lower one, and works out how much room a
 * dialog may take. The static helpers climb from a widget to the outermost window that owns it,
 * and use a screen size when there is no widget to start from.
 */
#include "presentation/widgets/sized_dialog_body.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

SizedDialogBody::SizedDialogBody(QSize size, QWidget* child, QWidget* below) : m_size(size) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child, 1);
    if (below) column->addWidget(below);
}

QSize SizedDialogBody::screenOf(const QWidget* widget) {
    const QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, callers still get a usable size instead of an empty one.
    return screen ? screen->size() : QSize(1280, 800);
}

QSize SizedDialogBody::roomOf(const QWidget* parent) {
    const QWidget* host = parent ? parent->window() : nullptr;
    while (host && host->parentWidget()) host = host->parentWidget()->window();
    return host ? host->size() : screenOf(parent);
}

int SizedDialogBody::roomFor(const QWidget* parent, QSize screen, int preferredWidth) {
    const QWidget* host = parent ? parent->window() : nullptr;
    // A dialog stands over the window that owns it.
    while (host && host->parentWidget()) host = host->parentWidget()->window();
    return AdaptiveDialogContent::limitsFor(host ? host->size() : screen, preferredWidth, std::nullopt).width();
}

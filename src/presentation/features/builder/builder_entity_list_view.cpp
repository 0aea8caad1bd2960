/*
 * Turns mouse, keyboard and context menu input on a row into selectRequested or menuRequested with
 * the row number. It marks no row itself: the receiver acts on the signal, and the mark comes back
 * through the model's data.
 */
#include "presentation/features/builder/builder_entity_list_view.h"

#include "presentation/features/builder/builder_entity_delegate.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

BuilderEntityListView::BuilderEntityListView(QWidget* parent) : QListView(parent) {
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection stays off because the delegate paints the mark from the model's
    // SelectedRole; the current index still moves and serves the keys.
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
}

void BuilderEntityListView::mousePressEvent(QMouseEvent* event) {
    // The base class runs first so that the pressed row is already current when a signal goes out.
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    if (BuilderEntityDelegate::menuRect(visualRect(index)).contains(event->position().toPoint())) {
        emit menuRequested(index.row(), event->globalPosition().toPoint());
        return;
    }
    emit selectRequested(index.row());
}

void BuilderEntityListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        emit selectRequested(index.row());
        return;
    }
    if (index.isValid() && event->key() == Qt::Key_Menu) {
        const QRect menu = BuilderEntityDelegate::menuRect(visualRect(index));
        // The key brings no pointer position, so the menu is placed at the button's lower left
        // corner.
        emit menuRequested(index.row(), viewport()->mapToGlobal(menu.bottomLeft()));
        return;
    }
    QListView::keyPressEvent(event);
}

void BuilderEntityListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid()) emit menuRequested(index.row(), event->globalPos());
}

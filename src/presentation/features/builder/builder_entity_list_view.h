#pragma once

#include <QListView>

// The list of tables in the builder's left panel. A click on an entry asks
// to select its table, a click on its menu button (or a context menu
// request, or the menu key) asks for its menu; Enter selects the current
// entry.
class BuilderEntityListView : public QListView {
    Q_OBJECT
public:
    explicit BuilderEntityListView(QWidget* parent = nullptr);

signals:
    void selectRequested(int row);
    void menuRequested(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

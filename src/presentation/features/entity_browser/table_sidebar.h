#pragma once

#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_layout.h"

#include <QListWidget>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "presentation/features/entity_browser/hidden_tables_dialog.h"
class QPushButton;

// The list of the sidebar: rows dragged with the mouse to a new place (no
// platform drag), the active row on its own colour.
class TableSidebarList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

signals:
    // A row was dropped; `from` and `to` are rows of the list before the move.
    void rowDropped(int from, int to);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The row a drop at `y` (viewport coordinates) lands in.
    int dropRow(int y) const;

    int m_pressRow = -1;
    QPoint m_pressPos;
    bool m_dragging = false;
    int m_dropRow = -1;
};

// What the table list keeps for the page's life, so that a list made anew
// shows what was saved: the orders written since the registry was read and
// the hidden set last saved from the list (none: the registry's).
struct TableSidebarMemory {
    EntityBrowserLayout::SidebarOrder savedOrder;
    std::optional<QSet<QString>> hidden;
};

// The table list of the wide layout: the listed tables in the user's order,
// the active one highlighted, drag to reorder, and the "Hidden" row that
// opens the hidden-tables dialog. Writes go through the given operations;
// a failing write is shown through `toast` and the list shows what is
// stored again.
class TableSidebar : public QWidget {
    Q_OBJECT
public:
    struct Operations {
        std::function<void(const QString& key)> select;
        // Both throw when the write fails.
        std::function<void(const QStringList& keys)> reorder;
        std::function<void(const QSet<QString>& hidden)> saveHidden;
        std::function<void(const QString& text)> toast;
        std::function<QColor()> activeColor;
    };

    TableSidebar(std::shared_ptr<const MetaRegistry> registry, TableSidebarMemory& memory, Operations operations,
                 QWidget* parent = nullptr);

    void setActiveKey(const QString& key);
    void setDense(bool dense);
    // Paints the active row in the current palette's colour again.
    void recolour();

    const QStringList& keys() const { return m_keys; }
    const QSet<QString>& hidden() const { return m_hidden; }
    TableSidebarList* list() const { return m_list; }
    QPushButton* hiddenButton() const { return m_hiddenButton; }
    // The open hidden-tables dialog, or null.
    HiddenTablesDialog* hiddenDialog() const { return m_dialog; }

    void openHiddenDialog();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fill();
    void moveRow(int from, int to);

    std::shared_ptr<const MetaRegistry> m_registry;
    TableSidebarMemory& m_memory;
    Operations m_ops;
    QStringList m_keys;
    QSet<QString> m_hidden;
    QString m_active;
    bool m_dense = false;
    TableSidebarList* m_list = nullptr;
    QPushButton* m_hiddenButton = nullptr;
    QPointer<HiddenTablesDialog> m_dialog;
};

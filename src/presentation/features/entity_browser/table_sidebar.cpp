/*
 * Shows the listed tables in a column whose rows can be dragged to a new place. The list turns
 * mouse events into either a click or a rowDropped signal, and the sidebar answers a click with
 * the select operation and a drop with moveRow(). m_keys holds the shown order and fill() makes
 * one row per key, so a row number is also an index into m_keys. Changes to the order or the
 * hidden set go out through m_ops and enter m_memory only if that did not throw.
 */
#include "presentation/features/entity_browser/table_sidebar.h"

#include "application/db/db_gate_state.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/features/entity_browser/entity_browser_texts.h"
#include "presentation/features/entity_browser/hidden_tables_dialog.h"
#include "presentation/utils/readable_foreground.h"

#include <QApplication>
#include <QFrame>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 40;
constexpr int kDenseRowHeight = 32;

}  // namespace

void TableSidebarList::mousePressEvent(QMouseEvent* event) {
    QListWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    // A press below the last row gives -1, and the moves that follow then go to the base class.
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressRow = index.isValid() ? index.row() : -1;
    m_pressPos = event->position().toPoint();
    m_dragging = false;
}

void TableSidebarList::mouseMoveEvent(QMouseEvent* event) {
    if (m_pressRow < 0) {
        QListWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    // Small shakes of the hand stay a click; once past the platform's distance the drag holds
    // until release, even if the pointer comes back.
    if (!m_dragging && (at - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) m_dragging = true;
    if (m_dragging) {
        m_dropRow = dropRow(at.y());
        viewport()->update();
    }
}

void TableSidebarList::mouseReleaseEvent(QMouseEvent* event) {
    const bool dragged = m_dragging;
    const int from = m_pressRow;
    const int to = dragged ? dropRow(event->position().toPoint().y()) : -1;
    // The drag state is cleared before the signal, since its receiver rebuilds the rows and the
    // drop line must be gone by then.
    m_pressRow = -1;
    m_dragging = false;
    m_dropRow = -1;
    viewport()->update();
    if (dragged) {
        // A drag is not a click: the row is not chosen.
        event->accept();
        emit rowDropped(from, to);
        return;
    }
    QListWidget::mouseReleaseEvent(event);
}

int TableSidebarList::dropRow(int y) const {
    // The result is a gap, from 0 to count(), not a row. With unscrolled rows 40 high, y = 50 is
    // below the middle of row 0 but above that of row 1, so it gives 1; below the last middle it
    // is count().
    for (int row = 0; row < count(); ++row) {
        const QRect r = visualItemRect(item(row));
        if (y < r.center().y()) return row;
    }
    return count();
}

void TableSidebarList::paintEvent(QPaintEvent* event) {
    QListWidget::paintEvent(event);
    if (!m_dragging || m_dropRow < 0) return;
    QPainter p(viewport());
    int y = 0;
    if (m_dropRow < count()) {
        y = visualItemRect(item(m_dropRow)).top();
    } else if (count() > 0) {
        y = visualItemRect(item(count() - 1)).bottom();
    }
    p.fillRect(QRect(4, y - 1, viewport()->width() - 8, 2), palette().color(QPalette::Highlight));
}

TableSidebar::TableSidebar(std::shared_ptr<const MetaRegistry> registry, TableSidebarMemory& memory,
                           Operations operations, QWidget* parent)
    : QWidget(parent), m_registry(std::move(registry)), m_memory(memory), m_ops(std::move(operations)) {
    setObjectName(QStringLiteral("tableSidebar"));
    setFixedWidth(EntityBrowserLayout::kSidebarWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_list = new TableSidebarList(this);
    m_list->setObjectName(QStringLiteral("tableSidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setTextElideMode(Qt::ElideRight);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 12px; padding-right: 8px; }"));
    column->addWidget(m_list, 1);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (m_ops.select) m_ops.select(item->data(Qt::UserRole).toString());
    });
    connect(m_list, &TableSidebarList::rowDropped, this, &TableSidebar::moveRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    m_hiddenButton = new QPushButton(this);
    m_hiddenButton->setObjectName(QStringLiteral("tableSidebarHidden"));
    m_hiddenButton->setFlat(true);
    m_hiddenButton->setStyleSheet(QStringLiteral("text-align: left; padding-left: 12px;"));
    column->addWidget(m_hiddenButton);
    connect(m_hiddenButton, &QPushButton::clicked, this, &TableSidebar::openHiddenDialog);

    // A saved set wins even when it is empty; only an unset one falls back to the registry.
    m_hidden = m_memory.hidden.value_or(EntityBrowserLayout::hiddenFromRegistry(*m_registry));
    m_keys = EntityBrowserLayout::listedKeys(*m_registry, m_hidden, m_memory.savedOrder);
    // No rows exist yet: this sizes the button and sets its icon, and fill() gives the rows their
    // height.
    setDense(false);
    m_hiddenButton->setText(EntityBrowserTexts::hidden());
    fill();
}

void TableSidebar::setActiveKey(const QString& key) {
    if (m_active == key) return;
    m_active = key;
    recolour();
}

void TableSidebar::setDense(bool dense) {
    m_dense = dense;
    const int height = dense ? kDenseRowHeight : kRowHeight;
    for (int row = 0; row < m_list->count(); ++row) m_list->item(row)->setSizeHint(QSize(0, height));
    m_hiddenButton->setFixedHeight(height);
    m_hiddenButton->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::expand,
                                                     palette().color(QPalette::WindowText), dense ? 16 : 18));
}

void TableSidebar::fill() {
    m_list->clear();
    const int height = m_dense ? kDenseRowHeight : kRowHeight;
    for (const QString& key : m_keys) {
        // Each key has to be known to the registry, as the result of find() is used directly.
        auto* item = new QListWidgetItem(m_registry->find(key)->title, m_list);
        item->setData(Qt::UserRole, key);
        item->setToolTip(item->text());
        item->setSizeHint(QSize(0, height));
    }
    recolour();
}

// The colours are stored in the items as fixed brushes, so a change of palette needs another call.
// Empty brushes give a row back its default look.
void TableSidebar::recolour() {
    const QColor active = m_ops.activeColor ? m_ops.activeColor() : palette().color(QPalette::Highlight);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool on = item->data(Qt::UserRole).toString() == m_active;
        item->setBackground(on ? QBrush(active) : QBrush());
        item->setForeground(on ? QBrush(readableForeground(active)) : QBrush());
        QFont font = item->font();
        font.setBold(on);
        item->setFont(font);
    }
}

void TableSidebar::moveRow(int from, int to) {
    if (from < 0 || from >= m_keys.size()) return;
    QStringList keys = m_keys;
    const QString moved = keys.takeAt(from);
    // `to` counts rows before the removal, and taking a row out moves later ones up by one. For A
    // B C D, 0 to 2 gives index 1 and B A C D, while 3 to 1 stays 1 and gives A D B C.
    const int at = to > from ? to - 1 : to;
    keys.insert(std::clamp(at, 0, int(keys.size())), moved);
    // The list shows the new order at once, then it is written.
    m_keys = keys;
    fill();
    try {
        if (m_ops.reorder) m_ops.reorder(keys);
        m_memory.savedOrder = EntityBrowserLayout::withOrder(m_memory.savedOrder, keys);
    } catch (...) {
        if (m_ops.toast) m_ops.toast(errorText(std::current_exception()));
        // savedOrder was not touched by the failed write, so the order rebuilt from it drops the
        // move.
        m_keys = EntityBrowserLayout::listedKeys(*m_registry, m_hidden, m_memory.savedOrder);
        fill();
    }
}

void TableSidebar::openHiddenDialog() {
    // The pointer turns null by itself when the closed dialog is deleted, which lets the next one
    // open.
    if (m_dialog) return;
    m_dialog = new HiddenTablesDialog(*m_registry, m_hidden, this);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dialog, &QDialog::finished, this, [this, dialog = m_dialog](int result) {
        if (result != QDialog::Accepted || !dialog) return;
        const QSet<QString> working = dialog->working();
        try {
            // A throw here leaves m_hidden, the memory and the rows as they were.
            if (m_ops.saveHidden) m_ops.saveHidden(working);
        } catch (...) {
            if (m_ops.toast) m_ops.toast(errorText(std::current_exception()));
            return;
        }
        m_hidden = working;
        m_memory.hidden = working;
        m_keys = EntityBrowserLayout::listedKeys(*m_registry, m_hidden, m_memory.savedOrder);
        fill();
    });
    m_dialog->open();
}

void TableSidebar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) m_hiddenButton->setText(EntityBrowserTexts::hidden());
    if (event->type() == QEvent::PaletteChange) {
        // The row height stays as it was; the call is there to redraw the icon in the new text
        // colour.
        setDense(m_dense);
        recolour();
    }
}

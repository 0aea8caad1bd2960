/*
 * Covers the parent widget with a dimmed layer and a list panel at its bottom, and reports one
 * choice through a callback. The constructor fills the list, watches the parent for resizes, then
 * shows the sheet and takes the focus. A row click, a press beside the panel and Escape end in
 * finish(), which lets only the first of them through.
 */
#include "presentation/features/entity_browser/table_picker_sheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kPickerRowHeight = 44;
constexpr double kMaxHeightShare = 0.7;

// Draws a row's icon (the check mark) at its end.
class TrailingIconDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->decorationPosition = QStyleOptionViewItem::Right;
    }
};

}  // namespace

TablePickerSheet::TablePickerSheet(const QList<std::pair<QString, QString>>& rows, const QString& activeKey,
                                   Chosen chosen, QWidget* parent)
    : QWidget(parent), m_chosen(std::move(chosen)) {
    setObjectName(QStringLiteral("tablePickerSheet"));
    setFocusPolicy(Qt::StrongFocus);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("tablePickerPanel"));
    m_panel->setAutoFillBackground(true);
    m_panel->setBackgroundRole(QPalette::Base);
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 8, 0, 8);
    m_list = new QListWidget(m_panel);
    m_list->setObjectName(QStringLiteral("tablePickerList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding-left: 16px; padding-right: 16px; }"));
    const QIcon check = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (const auto& [key, title] : rows) {
        auto* item = new QListWidgetItem(title, m_list);
        item->setData(Qt::UserRole, key);
        item->setSizeHint(QSize(0, kPickerRowHeight));
        item->setToolTip(title);
        if (key == activeKey) {
            // The check mark sits at the row's end.
            item->setData(Qt::DecorationRole, check);
            item->setSelected(true);
        }
    }
    // The view does not take ownership of a delegate, so the list is made its parent.
    m_list->setItemDelegate(new TrailingIconDelegate(m_list));
    column->addWidget(m_list);
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { finish(item->data(Qt::UserRole).toString()); });
    // The parent must not be null: its size drives place(), which runs before show() so that the
    // first frame is already laid out.
    parent->installEventFilter(this);
    place();
    show();
    raise();
    setFocus();
}

void TablePickerSheet::finish(const std::optional<QString>& key) {
    // Events can still arrive between hide() and the deferred deletion; the flag keeps the
    // callback to one call.
    if (m_done) return;
    m_done = true;
    hide();
    deleteLater();
    if (m_chosen) m_chosen(key);
}

void TablePickerSheet::place() {
    const QSize area = parentWidget()->size();
    setGeometry(0, 0, area.width(), area.height());
    // The 16 is the top and bottom margin of 8 each. In a parent 1000 high, 5 rows give 236, while
    // 20 rows want 896 and are cut to 700; the list scrolls the rest.
    const int wanted = m_list->count() * kPickerRowHeight + 16;
    const int height = std::min(wanted, static_cast<int>(area.height() * kMaxHeightShare));
    m_panel->setGeometry(0, area.height() - height, area.width(), height);
}

void TablePickerSheet::mousePressEvent(QMouseEvent* event) {
    // A press on the panel's own margins also reaches this handler, hence the test against its
    // geometry.
    if (!m_panel->geometry().contains(event->position().toPoint())) finish(std::nullopt);
}

void TablePickerSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QWidget::keyPressEvent(event);
}

void TablePickerSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
}

bool TablePickerSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

/*
 * Lists the calendars as custom row widgets and reports choices, renames and deletions as signals,
 * without changing any calendar itself. setViews() stores the views and builds one row for each in
 * the same order, so a row number is also an index into m_views. While it works, m_filling
 * silences viewChosen, so only changes from outside setViews() are reported. The row widgets do
 * not follow the list's highlight by themselves, so recolourRows() sets their colours after each
 * change of selection.
 */
#include "presentation/features/calendar_builder/calendar_view_list.h"

#include "presentation/features/calendar_builder/calendar_builder_icons.h"
#include "presentation/features/calendar_builder/calendar_builder_texts.h"
#include "presentation/features/calendar_builder/elided_label.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

CalendarViewList::CalendarViewList(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("calendarViewList"));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
    setSpacing(1);
    connect(this, &QListWidget::itemSelectionChanged, this, &CalendarViewList::recolourRows);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means that there is no current item, as after clear(). The upper bound guards the
        // index into m_views.
        if (m_filling || row < 0 || row >= m_views.size()) return;
        emit viewChosen(m_views[row].id);
    });
}

void CalendarViewList::setViews(const QList<CalendarViewMeta>& views, const std::optional<qint64>& selectedId) {
    m_filling = true;
    // The count is compared too because clear() empties the rows but not m_views; after it, equal
    // views alone would wrongly count as already shown.
    if (views == m_views && count() == views.size()) {
        // Only the selection moved: the rows stay.
        int row = -1;
        for (int i = 0; i < m_views.size(); ++i)
            if (selectedId && m_views[i].id == *selectedId) row = i;
        setCurrentRow(row);
        // Without a selected id no row may stay highlighted, so the selection is cleared along
        // with the current row.
        if (row < 0) clearSelection();
        m_filling = false;
        recolourRows();
        return;
    }
    m_views = views;
    clear();
    for (const CalendarViewMeta& view : m_views) {
        auto* item = new QListWidgetItem(this);
        item->setData(Qt::UserRole, view.id);
        item->setData(Qt::AccessibleTextRole, view.name);
        QWidget* row = rowWidget(view);
        // The item does not measure the widget laid over it, so its height has to be passed on as
        // a size hint.
        item->setSizeHint(row->sizeHint());
        // The list takes ownership of the row here, which is why rowWidget() creates it without a
        // parent.
        setItemWidget(item, row);
        if (selectedId && view.id == *selectedId) {
            setCurrentItem(item);
            item->setSelected(true);
        }
    }
    m_filling = false;
    // Selecting an item above already triggers a recolouring, but rows added after the selected
    // one did not exist then; this pass covers them, and also the case with no selection.
    recolourRows();
}

void CalendarViewList::recolourRows() {
    for (int i = 0; i < count(); ++i) {
        QWidget* row = itemWidget(item(i));
        // An item has no widget between its creation and setItemWidget().
        if (!row) continue;
        const bool selected = item(i)->isSelected();
        for (QLabel* label : row->findChildren<QLabel*>()) {
            // The labels are told apart by the object names given in rowWidget(), so a rename
            // there must be repeated here. Unselected, the name gets the normal text colour and
            // the summary the dimmer one.
            const bool name = label->objectName() == QLatin1String("calendarViewName");
            label->setForegroundRole(selected ? QPalette::HighlightedText
                                     : name   ? QPalette::WindowText
                                              : QPalette::PlaceholderText);
        }
        if (auto* menu = row->findChild<QToolButton*>(QStringLiteral("calendarViewMenu")))
            menu->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::ButtonText);
    }
}

QWidget* CalendarViewList::rowWidget(const CalendarViewMeta& view) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("calendarViewRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 4, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* name = new ElidedLabel(view.name, row);
    name->setObjectName(QStringLiteral("calendarViewName"));
    QFont font = name->font();
    font.setWeight(QFont::DemiBold);
    name->setFont(font);
    auto* summary = new ElidedLabel(CalendarBuilderTexts::viewRowSummary(view), row);
    summary->setObjectName(QStringLiteral("calendarViewSummary"));
    summary->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(name);
    texts->addWidget(summary);
    layout->addLayout(texts, 1);
    auto* menuButton = new QToolButton(row);
    menuButton->setObjectName(QStringLiteral("calendarViewMenu"));
    CalendarBuilderIcons::makeMenuButton(menuButton);
    menuButton->setToolTip(tr("Calendar actions"));
    // A click on the menu button leaves the keyboard focus where it is, so the list can go on
    // receiving F2 and Delete.
    menuButton->setFocusPolicy(Qt::NoFocus);
    auto* menu = new QMenu(menuButton);
    QAction* rename = menu->addAction(tr("Rename"));
    rename->setObjectName(QStringLiteral("rename"));
    QAction* remove = menu->addAction(tr("Delete"));
    remove->setObjectName(QStringLiteral("delete"));
    // The lambdas hold their own copy of the view, so they do not depend on m_views, which
    // setViews() may replace.
    connect(rename, &QAction::triggered, this, [this, view] { emit renameRequested(view); });
    connect(remove, &QAction::triggered, this, [this, view] { emit deleteRequested(view); });
    menuButton->setMenu(menu);
    layout->addWidget(menuButton, 0, Qt::AlignVCenter);
    return row;
}

// Handles F2 as rename and Delete as delete for the current row. Other keys, and these two without
// a current row, go to the base class, which handles the arrow keys.
void CalendarViewList::keyPressEvent(QKeyEvent* event) {
    const int row = currentRow();
    if (row >= 0 && row < m_views.size() && (event->key() == Qt::Key_F2 || event->key() == Qt::Key_Delete)) {
        // A copy, since a slot called directly by the signal could lead to setViews() and replace
        // m_views while the reference is still in use.
        const CalendarViewMeta view = m_views[row];
        if (event->key() == Qt::Key_F2)
            emit renameRequested(view);
        else
            emit deleteRequested(view);
        return;
    }
    QListWidget::keyPressEvent(event);
}

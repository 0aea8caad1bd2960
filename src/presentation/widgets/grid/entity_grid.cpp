/*
 * Feeds a table view, a header and a status row from one snapshot of records. New rows, metadata
 * or grouping lead to startBuild, which makes the group tree and the totals at once or on a single
 * worker thread, and applyTree puts them on screen. Each build draws a ticket from m_builds, and a
 * worker result whose ticket is no longer current is dropped. Column widths take a separate path
 * through relayoutColumns. Collapsing and resizing change working copies first and then reach the
 * host as a new preset, which comes back through setPreset.
 */
#include "presentation/widgets/grid/entity_grid.h"

#include "presentation/widgets/grid/grid_cell_delegate.h"
#include "presentation/widgets/grid/grid_cell_text.h"
#include "presentation/widgets/grid/grid_column_layout.h"
#include "presentation/widgets/grid/grid_header_view.h"
#include "presentation/widgets/grid/grid_horizontal_scroll_indicator.h"
#include "presentation/widgets/grid/grid_item_model.h"
#include "presentation/widgets/grid/grid_status_row.h"
#include "presentation/widgets/grid/grid_vertical_scroll_indicator.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

EntityGrid::EntityGrid(QWidget* parent) : QWidget(parent) {
    // One thread makes worker builds run one after another; an outdated one stops at its next
    // ticket check, so the newest does not wait for it to finish.
    m_pool.setMaxThreadCount(1);
    m_colors = GridColors::fromPalette(palette());
    m_records = new RecordTableModel(this);
    m_items = new GridItemModel(this);
    m_items->setSource(m_records);

    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_progress = new QWidget(this);
    auto* progressLayout = new QHBoxLayout(m_progress);
    auto* bar = new QProgressBar(m_progress);
    // A range of 0 to 0 puts the bar in its busy state, as a build reports no percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_pages->addWidget(m_progress);

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_view = new QTableView(m_content);
    m_header = new GridHeaderView(m_view);
    m_view->setHorizontalHeader(m_header);
    m_delegate = new GridCellDelegate(m_view);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_items);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setShowGrid(false);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setWordWrap(false);
    // Scrolling per item makes the scroll bar's value a line number. anchorSelected depends on
    // this when it sets the value from a line index.
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The hidden scroll bars still hold the scroll position: the code reads and sets their values,
    // and the status row follows the horizontal one.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setMinimumSectionSize(1);
    // A font height of 20 gives lines of 34 pixels, while one of 12 gives 26 and is raised to 30.
    // anchorSelected divides by this size, so the lines must stay equally high.
    m_view->verticalHeader()->setDefaultSectionSize(std::max(fontMetrics().height() + 14, 30));
    column->addWidget(m_view, 1);
    m_status = new GridStatusRow(m_content);
    column->addWidget(m_status);
    m_pages->addWidget(m_content);

    // The label and the two indicators are in no layout; updateOverlays places them over the
    // table.
    m_empty = new QLabel(tr("No records"), m_content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_empty->hide();
    m_vertical = new GridVerticalScrollIndicator(m_content);
    m_vertical->setView(m_view);
    m_horizontal = new GridHorizontalScrollIndicator(m_content);
    m_horizontal->setScrollBar(m_view->horizontalScrollBar());

    connect(m_view, &QTableView::clicked, this, &EntityGrid::handleClick);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_status, &GridStatusRow::setOffset);
    connect(m_header, &GridHeaderView::resizeDragged, this, [this](int column, double dx) {
        if (column >= 0 && column < m_columns.size()) resizeColumnLive(m_columns[column], dx);
    });
    connect(m_header, &GridHeaderView::resizeFinished, this, &EntityGrid::commitResizedColumns);
    connect(m_header, &GridHeaderView::labelPressed, this, [this](int column, const QPoint& position) {
        if (m_onHeaderPressed && column >= 0 && column < m_columns.size())
            m_onHeaderPressed(m_columns[column], position);
    });
    // A reset or a new layout can change which record is in which row, so both need a full build.
    // Changed data keeps the rows in place and goes to onSourcePatched, which can adjust the
    // totals by difference.
    connect(m_records, &QAbstractItemModel::modelReset, this, [this] { startBuild(false); });
    connect(m_records, &QAbstractItemModel::layoutChanged, this, [this] { startBuild(false); });
    connect(m_records, &QAbstractItemModel::dataChanged, this, &EntityGrid::onSourcePatched);
    m_delegate->setColors(m_colors);
    m_header->setBackground(m_colors.headerBackground);
    m_view->installEventFilter(this);
    m_status->installEventFilter(this);
    updatePage();
}

// Keeps the hand-placed overlays in line with the view and the status row whenever the layout
// moves or resizes either. The event is only observed and still reaches its widget.
bool EntityGrid::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_view || watched == m_status) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        updateOverlays();
    return QWidget::eventFilter(watched, event);
}

EntityGrid::~EntityGrid() {
    // A build still running gives up at its next check; wait for it.
    m_buildTicket = m_builds.next();
    // The pool's task holds `this`, so it has to end before the members go. A result it has
    // already queued is discarded by Qt together with this object.
    m_pool.waitForDone();
}

void EntityGrid::setEntityMeta(const EntityMeta& meta) {
    if (m_meta == meta) return;
    const bool otherEntity = meta.entityKey != m_meta.entityKey;
    m_meta = meta;
    if (otherEntity) m_lastRevealKey.reset();
    relayoutColumns();
    startBuild(false);
}

void EntityGrid::setPreset(const ViewPreset& preset) {
    // Kept for the comparisons below, since m_preset is overwritten before they run.
    const ViewPreset previous = m_preset;
    const bool first = !m_hasPreset;
    m_hasPreset = true;
    m_preset = preset;
    const bool otherId = first || previous.id() != preset.id();
    if (otherId || previous.groupBy() != preset.groupBy() || previous.collapsedGroups() != preset.collapsedGroups()) {
        // The working set is replaced only when the preset, its grouping or its stored collapsed
        // groups changed. A preset that returns with nothing but new widths thus leaves open a
        // group that was opened for the selected record.
        m_collapsed = preset.collapsedGroups();
        m_collapsed.removeDuplicates();
    }
    // Widths from a drag stay in force until the host returns different stored widths or another
    // preset, so the columns do not jump back in between.
    if (otherId || !GridColumnLayout::sameWidths(previous.widths(), preset.widths())) m_liveWidths.reset();
    if (otherId) m_lastRevealKey.reset();
    relayoutColumns();
    // Collapsed groups are not in this list because they do not change the tree, only which of its
    // lines are shown.
    const bool regroup = first || previous.groupBy() != preset.groupBy() ||
                         previous.groupSorts() != preset.groupSorts() || previous.sort() != preset.sort() ||
                         previous.totals() != preset.totals() || previous.columns() != preset.columns();
    if (regroup) {
        startBuild(false);
    } else if (m_tree && m_tree->grouped() && m_linesCurrent) {
        // The existing tree is enough here. Passing false respects a preset that collapses the
        // group of the selected record.
        reflatten(false);
    }
}

// No build is started here; it follows from the model's signals connected in the constructor.
void EntityGrid::setRows(const RecordRows& rows) { m_records->setRows(rows); }

void EntityGrid::setLoading(bool loading) {
    if (m_loading == loading) return;
    m_loading = loading;
    updatePage();
}

void EntityGrid::setSelectedId(const std::optional<SqlValue>& id) {
    if (m_selectedId == id) return;
    m_selectedId = id;
    m_lastRevealKey.reset();
    // Once the selection leaves the tapped record, the tap is forgotten, so selecting that record
    // again later from outside can scroll to it.
    if (m_lastTappedId && (!id || *m_lastTappedId != *id)) m_lastTappedId.reset();
    m_items->setSelectedId(id);
    // When the grouped lines are not current there is nothing to open yet; applyTree opens the
    // groups of the selected record when the build arrives.
    if (m_tree && m_tree->grouped() && m_linesCurrent) {
        const std::optional<qsizetype> row =
            id ? m_records->rows().findRow(m_meta.primaryKey, *id) : std::optional<qsizetype>();
        if (row) {
            const QStringList chain = GridGroupTree::selectedGroupChain(m_records->rows(), *row, m_tree->spec());
            bool shut = false;
            for (const QString& key : chain) shut = shut || m_collapsed.contains(key);
            // Flattening is repeated only if at least one group around the record, at any level,
            // is collapsed.
            if (shut) reflatten(true);
        }
    }
    scheduleRevealSelected();
}

void EntityGrid::setCompact(bool compact) {
    if (m_compact == compact) return;
    m_compact = compact;
    updateStatusRow();
}

void EntityGrid::setColors(const GridColors& colors) {
    // From now on changeEvent no longer replaces the colors when the palette changes.
    m_customColors = true;
    m_colors = colors;
    m_delegate->setColors(colors);
    m_header->setBackground(colors.headerBackground);
    m_view->viewport()->update();
}

bool EntityGrid::showsProgress() const { return m_pages->currentWidget() == m_progress; }

GridGroupTree::Spec EntityGrid::makeSpec(const RecordRows& rows) const {
    GridGroupTree::Spec spec;
    for (const QString& field : m_preset.groupBy()) {
        GridGroupTree::Spec::Level level;
        level.field = field;
        level.column = rows.columnIndex(field);
        if (m_meta.hasField(field)) level.type = m_meta.field(field).type;
        // The direction of a level comes from the group's own sort first, then from the preset's
        // sort if it is on the same field; otherwise the level keeps its default.
        const auto it = m_preset.groupSorts().constFind(field);
        if (it != m_preset.groupSorts().constEnd()) {
            level.ascending = it.value();
        } else if (m_preset.sort() && m_preset.sort()->field == field) {
            level.ascending = m_preset.sort()->asc;
        }
        spec.levels.append(level);
    }
    // A column the rows lack still gets an entry, so position t here matches position t in the
    // preset's totals. updateStatusRow and onSourcePatched index by it.
    for (const QString& column : m_preset.totals()) spec.totalsColumns.append(rows.columnIndex(column));
    return spec;
}

void EntityGrid::startBuild(bool patch) {
    // Drawn before the choice of thread, so that a worker build still running is outdated even
    // when this one is small and finishes right here.
    m_buildTicket = m_builds.next();
    const RecordRows rows = m_records->rows();
    const GridGroupTree::Spec spec = makeSpec(rows);
    if (!patch) {
        m_statusTotals.reset();
        m_tree.reset();
        // Without grouping the records can be shown at once and only the totals come later. With
        // grouping the old lines do not fit the new rows, so nothing is shown until the tree is
        // there.
        if (spec.levels.isEmpty()) {
            m_items->showRows();
            m_linesCurrent = true;
        } else {
            m_items->showNothing();
            m_linesCurrent = false;
        }
    }
    // 19,999 rows are built here, 20,000 go to the worker.
    if (rows.size() < kWorkerThreshold) {
        // An outdated worker build returns without clearing this flag, so it has to be cleared
        // here.
        m_building = false;
        applyTree(std::make_shared<const GridGroupTree>(GridGroupTree::build(rows, spec)), rows, std::nullopt);
        return;
    }
    m_building = true;
    updatePage();
    updateStatusRow();
    const ReadTicket ticket = m_buildTicket;
    // The lines are flattened on the worker too, for the collapsed set and
    // the selection of this moment; the UI thread takes them when neither
    // changed meanwhile.
    Flattened request;
    request.collapsedBefore = m_collapsed;
    request.selectedId = m_selectedId;
    // Copied like the other inputs, because the worker must not read members that the UI thread
    // may change meanwhile.
    const QString primaryKey = m_meta.primaryKey;
    m_pool.start([this, rows, spec, ticket, request = std::move(request), primaryKey]() mutable {
        std::shared_ptr<const GridGroupTree> tree;
        try {
            tree = std::make_shared<const GridGroupTree>(
                GridGroupTree::build(rows, spec, [ticket] { return !ticket.isCurrent(); }));
        } catch (const GridGroupTree::Cancelled&) {
            // Nothing is posted and m_building stays as it is: the newer build that outdated this
            // one is responsible for it.
            return;
        }
        std::optional<Flattened> flat;
        if (tree->grouped() && ticket.isCurrent()) {
            request.collapsedAfter =
                openedForSelected(request.collapsedBefore, request.selectedId, primaryKey, rows, *tree);
            const QStringList shown = shownCollapsed(request.collapsedAfter, *tree);
            request.shown = QSet<QString>(shown.begin(), shown.end());
            tree->flattenInto(request.shown, request.items);
            flat = std::move(request);
        }
        // Members and widgets may be touched only on the UI thread, so the result is queued to its
        // event loop.
        QMetaObject::invokeMethod(
            this,
            [this, tree, rows, ticket, flat = std::move(flat)]() mutable {
                // Checked again because a newer build may have started while this call sat in the
                // queue. Its tree must not be overwritten, nor its m_building cleared.
                if (!ticket.isCurrent()) return;
                m_building = false;
                applyTree(tree, rows, std::move(flat));
            },
            Qt::QueuedConnection);
    });
}

QStringList EntityGrid::openedForSelected(QStringList collapsed, const std::optional<SqlValue>& selectedId,
                                          const QString& primaryKey, const RecordRows& rows,
                                          const GridGroupTree& tree) {
    if (!selectedId) return collapsed;
    if (const auto row = rows.findRow(primaryKey, *selectedId)) {
        // The whole chain is opened, since a collapsed outer group would hide the record even if
        // the inner one were open. A record that is not in the rows leaves the set unchanged.
        for (const QString& key : GridGroupTree::selectedGroupChain(rows, *row, tree.spec())) collapsed.removeAll(key);
    }
    return collapsed;
}

QStringList EntityGrid::shownCollapsed(const QStringList& collapsed, const GridGroupTree& tree) {
    QStringList shown;
    for (const QString& key : collapsed) {
        if (tree.hasKey(key)) shown.append(key);
    }
    return shown;
}

void EntityGrid::applyTree(std::shared_ptr<const GridGroupTree> tree, const RecordRows& rows,
                           std::optional<Flattened> flat) {
    m_tree = std::move(tree);
    // A copy of its own, because onSourcePatched adjusts these totals in place while the shared
    // tree stays constant.
    m_statusTotals = m_tree->totals();
    // The rows given up end here as a whole, their table before their share
    // that frees a large table on a worker: assigned over, the share would
    // go first and the last reference to a million rows would be dropped,
    // and their memory freed, on this thread.
    const RecordRows previous = std::exchange(m_totalsBase, rows);
    if (m_tree->grouped()) {
        // The worker's lines count only if the collapsed set and the selection are still those it
        // started from. Otherwise, and for builds made on this thread, reflatten makes the lines
        // here from the same tree.
        if (flat && flat->collapsedBefore == m_collapsed && flat->selectedId == m_selectedId) {
            m_collapsed = flat->collapsedAfter;
            // Read before the lines are exchanged and set again afterwards, so the view keeps its
            // place. A value past the new end is limited by the scroll bar.
            const int top = m_view->verticalScrollBar()->value();
            m_items->showTree(m_tree, std::move(flat->shown), std::move(flat->items));
            m_view->verticalScrollBar()->setValue(top);
            updateOverlays();
        } else {
            reflatten(true);
        }
        m_linesCurrent = true;
    }
    // Follows the update of m_linesCurrent, which decides between the progress page and the table.
    updatePage();
    updateStatusRow();
    scheduleRevealSelected();
    emit layoutReady();
}

void EntityGrid::reflatten(bool openSelected) {
    if (!m_tree || !m_tree->grouped()) return;
    if (openSelected)
        m_collapsed = openedForSelected(m_collapsed, m_selectedId, m_meta.primaryKey, m_records->rows(), *m_tree);
    // Read after the groups of the selected record were opened, as it derives from m_collapsed.
    // Keys unknown to the tree are left out of the lines but stay in m_collapsed.
    const QStringList collapsed = collapsedGroups();
    const int top = m_view->verticalScrollBar()->value();
    m_items->showTree(m_tree, QSet<QString>(collapsed.begin(), collapsed.end()));
    m_view->verticalScrollBar()->setValue(top);
    updateOverlays();
}

void EntityGrid::onSourcePatched(const QModelIndex& topLeft, const QModelIndex& bottomRight) {
    if (!topLeft.isValid()) return;
    const RecordRows now = m_records->rows();
    // A running build works on rows from before this patch, and without totals there is nothing to
    // adjust, so a new build starts while the lines shown stay.
    if (m_building || !m_statusTotals) {
        startBuild(true);
        return;
    }
    const GridGroupTree::Spec spec = makeSpec(now);
    // Only the patched rows are visited: the old value is taken out and the new one put in. With a
    // sum of 100, a change from 10 to 25 gives 115.
    for (qsizetype row = topLeft.row(); row <= bottomRight.row(); ++row) {
        for (int t = 0; t < spec.totalsColumns.size(); ++t) {
            const int column = spec.totalsColumns[t];
            if (column < 0) continue;
            (*m_statusTotals)[t].subtract(m_totalsBase.value(row, column));
            (*m_statusTotals)[t].add(now.value(row, column));
        }
    }
    // Moved on only after the loop has read the old values. If it stayed behind, the next patch of
    // the same row would subtract an outdated value.
    m_totalsBase = now;
    m_items->sourceRowsChanged(topLeft.row(), bottomRight.row());
    updateStatusRow();
    // Group membership and group totals follow with a new tree.
    if (!spec.levels.isEmpty()) startBuild(true);
}

QStringList EntityGrid::collapsedGroups() const {
    if (!m_tree || !m_tree->grouped()) return m_collapsed;
    return shownCollapsed(m_collapsed, *m_tree);
}

QStringList EntityGrid::groupKeysOf(const QString& field) const {
    QStringList keys;
    if (!m_tree || !m_tree->grouped()) return keys;
    const auto& levels = m_tree->spec().levels;
    for (const GridGroupTree::Node& node : m_tree->nodes()) {
        // The depth of a node is the index of its level: when grouping by two fields, nodes of
        // depth 1 belong to the second.
        if (node.depth < levels.size() && levels[node.depth].field == field) keys << node.key;
    }
    return keys;
}

void EntityGrid::toggleGroup(const QString& key) {
    // Starts from the set as shown, so with a grouped tree the keys its rows lack drop out of the
    // preset sent to the host.
    QStringList next = collapsedGroups();
    if (next.contains(key)) {
        next.removeAll(key);
    } else {
        next.append(key);
    }
    setCollapsedGroups(next);
}

void EntityGrid::setCollapsedGroups(const QStringList& keys) {
    m_collapsed = keys;
    m_collapsed.removeDuplicates();
    const QStringList stored = m_collapsed;
    // Passing false lets the user collapse the group that holds the selected record; true would
    // open it again at once.
    reflatten(false);
    if (m_onPresetChanged) {
        ViewPreset::Changes changes;
        changes.collapsedGroups = stored;
        // m_preset is not changed here. The host may call setPreset from inside this callback, so
        // it comes last.
        m_onPresetChanged(m_preset.copyWith(changes));
    }
}

void EntityGrid::relayoutColumns() {
    const double available = std::max(0, width());
    m_columns = GridColumnLayout::gridColumns(m_meta, m_preset);
    QFont headerFont = m_header->font();
    headerFont.setWeight(QFont::Medium);
    const double minimum = GridColumnLayout::minimumWidth(headerFont);
    m_widths = GridColumnLayout::calcColWidths(m_columns, m_meta, m_preset, m_liveWidths, available, minimum);
    m_contentWidth = GridColumnLayout::contentWidth(m_widths, available);
    // The header takes its sections from this model, so the columns must be set before the
    // sections are resized.
    m_items->setColumns(m_meta, m_columns, m_preset.totals(), GridCellText());
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    // Section 0 holds the line number and the last one is the right margin, so column i is section
    // i + 1. Three columns give sections 0 to 4.
    m_header->resizeSection(0, int(GridColumnLayout::kSideMargin + GridColumnLayout::kNumberWidth));
    // Sections take whole pixels, so 99.6 becomes 100, while m_widths keeps the fraction for the
    // next drag step.
    for (int i = 0; i < m_widths.size(); ++i) m_header->resizeSection(i + 1, int(std::lround(m_widths[i])));
    m_header->resizeSection(int(m_widths.size()) + 1, int(GridColumnLayout::kSideMargin));
    updateHeaderStates();
    updateStatusRow();
    updateOverlays();
}

void EntityGrid::updateHeaderStates() {
    QList<GridHeaderView::ColumnState> states;
    for (const QString& column : m_columns) {
        GridHeaderView::ColumnState state;
        state.label = m_meta.hasField(column) ? m_meta.field(column).label : column;
        for (const PresetFilter& filter : m_preset.filters()) state.filtered = state.filtered || filter.field == column;
        state.grouped = m_preset.groupBy().contains(column);
        const auto groupSort = m_preset.groupSorts().constFind(column);
        // The same precedence as in makeSpec, so the icon shows the direction in which the groups
        // are ordered.
        if (state.grouped && groupSort != m_preset.groupSorts().constEnd()) {
            state.sortAscending = groupSort.value();
        } else if (m_preset.sort() && m_preset.sort()->field == column) {
            state.sortAscending = m_preset.sort()->asc;
        }
        state.totalled = m_preset.totals().contains(column);
        states.append(state);
    }
    m_header->setColumnStates(states);
}

void EntityGrid::updateStatusRow() {
    QList<bool> totalled;
    QStringList totals;
    for (int i = 0; i < m_columns.size(); ++i) {
        const int t = static_cast<int>(m_preset.totals().indexOf(m_columns[i]));
        totalled.append(t >= 0);
        // relayoutColumns can run for a new preset before its totals are built, so the index is
        // checked against the totals at hand. Columns without a value get an empty text to keep
        // the lists aligned with m_columns.
        if (t >= 0 && m_statusTotals && t < m_statusTotals->size()) {
            totals.append(m_items->cellText().formatTotal(m_items->fieldOf(i), (*m_statusTotals)[t]));
        } else {
            totals.append(QString());
        }
    }
    m_status->setContent(m_records->rows().size(), m_compact, m_widths, totalled, totals);
    m_status->setOffset(m_view->horizontalScrollBar()->value());
}

void EntityGrid::updateOverlays() {
    // The viewport's geometry is relative to the view; adding the view's position gives
    // coordinates in m_content, the parent of the overlays.
    const QRect viewport = m_view->viewport()->geometry().translated(m_view->pos());
    const double w = width();
    m_empty->setGeometry(viewport);
    m_empty->setVisible(m_records->rows().empty() && !m_loading);
    m_empty->raise();
    // The strip sits at the right edge and leaves 3 pixels free at both ends: a viewport 100 high
    // gives a strip of 94.
    m_vertical->setGeometry(int(w) - GridScrollIndicator::kStripSize, viewport.top() + 3,
                            GridScrollIndicator::kStripSize, std::max(0, viewport.height() - 6));
    m_vertical->raise();
    m_vertical->refresh();
    const bool wide = m_contentWidth > w;
    const QRect status = m_status->geometry();
    // QRect::bottom() is the last row inside the rectangle, so one is added to reach the edge. A
    // status row at 100 with height 30 has bottom 129 and edge 130.
    m_horizontal->setGeometry(3, status.bottom() + 1 - GridScrollIndicator::kStripSize, std::max(0, int(w) - 6),
                              GridScrollIndicator::kStripSize);
    m_horizontal->setExtent(w, m_contentWidth);
    m_horizontal->setVisible(wide);
    m_horizontal->raise();
}

void EntityGrid::updatePage() {
    // A build alone does not bring up the progress page: ungrouped rows and patched lines stay
    // visible while the worker runs.
    const bool waiting = m_loading || (!m_linesCurrent && m_building);
    m_pages->setCurrentWidget(waiting ? m_progress : m_content);
    updateOverlays();
}

void EntityGrid::handleClick(const QModelIndex& index) {
    if (!index.isValid()) return;
    if (index.data(GridItemModel::IsGroupRole).toBool()) {
        toggleGroup(index.data(GridItemModel::GroupKeyRole).toString());
        return;
    }
    const SqlValue id = index.data(GridItemModel::RowIdRole).value<SqlValue>();
    if (id.isNull()) return;
    // Stored before the callback, as the host may select the record from inside it.
    // scheduleRevealSelected then sees that the row was tapped and does not move it under the
    // mouse.
    m_lastTappedId = id;
    if (m_onRowTap) m_onRowTap(id);
}

void EntityGrid::scheduleRevealSelected() {
    if (!m_selectedId || m_selectedId->isNull()) return;
    // Leaves before the key is stored, so a record without a line yet gets another chance when the
    // next tree is applied.
    if (m_items->selectedItem() < 0) return;
    if (m_lastTappedId && *m_lastTappedId == *m_selectedId) return;
    const QString key = m_meta.entityKey + QLatin1Char('|') + QString::number(m_preset.id()) + QLatin1Char('|') +
                        m_selectedId->toText();
    // Each combination of entity, preset and record is scrolled to once, so a rebuild does not
    // pull back a user who has scrolled away. Changing the selection, the entity or the preset's
    // id clears the key.
    if (m_lastRevealKey == key) return;
    m_lastRevealKey = key;
    QTimer::singleShot(0, this, [this] { anchorSelected(0); });
}

void EntityGrid::anchorSelected(int attempt) {
    const int item = m_items->selectedItem();
    const int rowHeight = m_view->verticalHeader()->defaultSectionSize();
    const int height = m_view->viewport()->height();
    // The view may still be hidden or without height right after a page change. Attempts 0 to 4
    // each wait for another turn of the event loop, then the reveal is given up.
    const bool attached = m_view->isVisible() && height > 0 && item >= 0 && item < m_items->rowCount();
    if (attached) {
        // With a height of 600 and lines of 30, 0.18 * 600 / 30 is 3.6, so three lines stay above:
        // item 50 scrolls to 47, and item 2 to 0.
        const int above = static_cast<int>(std::floor(kRevealAlignment * height / std::max(1, rowHeight)));
        m_view->verticalScrollBar()->setValue(std::max(0, item - above));
        return;
    }
    if (attempt < kRevealRetries) QTimer::singleShot(0, this, [this, attempt] { anchorSelected(attempt + 1); });
}

void EntityGrid::resizeColumnLive(const QString& column, double dx) {
    const int at = static_cast<int>(m_columns.indexOf(column));
    if (at < 0) return;
    const double width = std::clamp(m_widths[at] + dx, GridColumnLayout::kMinWidth, GridColumnLayout::kMaxWidth);
    QMap<QString, double> live = m_liveWidths ? *m_liveWidths : m_preset.widths();
    // All shown columns are fixed at their present widths, so a drag changes only the one being
    // dragged. Entries for columns not shown stay in the map.
    for (int i = 0; i < m_columns.size(); ++i) live.insert(m_columns[i], m_widths[i]);
    live.insert(column, width);
    m_liveWidths = live;
    relayoutColumns();
}

void EntityGrid::commitResizedColumns() {
    // Without a host callback nothing is stored, and the dragged widths simply stay in use. They
    // are not cleared after a commit either; setPreset does that when the stored widths come back
    // changed.
    if (!m_liveWidths || m_liveWidths->isEmpty() || !m_onPresetChanged) return;
    ViewPreset::Changes changes;
    changes.widths = *m_liveWidths;
    m_onPresetChanged(m_preset.copyWith(changes));
}

void EntityGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The column widths are calculated from the width available, so they have to follow each
    // resize.
    relayoutColumns();
}

void EntityGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    relayoutColumns();
}

void EntityGrid::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange && !m_customColors) {
        m_colors = GridColors::fromPalette(palette());
        m_delegate->setColors(m_colors);
        m_header->setBackground(m_colors.headerBackground);
    }
    if (event->type() == QEvent::LanguageChange) {
        // A translated text is fixed when it is set, so it has to be fetched again for the new
        // language.
        m_empty->setText(tr("No records"));
        relayoutColumns();
    }
    QWidget::changeEvent(event);
}

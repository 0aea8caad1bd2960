#pragma once

#include "data/db/read_ticket.h"
#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/grid/grid_colors.h"
#include "presentation/widgets/grid/grid_group_tree.h"
#include "presentation/widgets/grid/grid_total.h"
#include "application/records/record_rows.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class GridCellDelegate;
class GridHeaderView;
class GridHorizontalScrollIndicator;
class GridItemModel;
class GridStatusRow;
class GridVerticalScrollIndicator;
class QLabel;
class QStackedLayout;
class QTableView;
class RecordTableModel;

// The table of an entity's records under a view preset: the header row with
// the column labels and their state icons, one line per record (number,
// stripes, selection) or, with grouping, the group tree with its totals, and
// the status row with the count and the column totals. Rows arrive filtered
// and sorted; the grid only groups, totals and shows them.
//
// Only the visible lines are painted, all of one height, by a delegate. The
// group tree and the totals are built once per rows snapshot, on a worker
// thread for large snapshots (the newest build wins); collapsing a group
// flattens the same tree again. A row patched in place through
// `recordModel()` adjusts the totals and, with grouping, regroups.
//
// The grid stores nothing: every change of the view (widths, collapsed
// groups) goes to the host as a whole new preset, and the host passes the
// stored preset back.
class EntityGrid : public QWidget {
    Q_OBJECT
public:
    using RowTap = std::function<void(const SqlValue& id)>;
    // The host stores the preset and shows it; the grid does not wait.
    using PresetChanged = std::function<void(const ViewPreset& preset)>;
    using HeaderPressed = std::function<void(const QString& column, const QPoint& globalPosition)>;

    // Snapshots with fewer rows are grouped on the UI thread at once.
    static constexpr qsizetype kWorkerThreshold = 20'000;
    static constexpr double kRevealAlignment = 0.18;
    static constexpr int kRevealRetries = 4;

    explicit EntityGrid(QWidget* parent = nullptr);
    ~EntityGrid() override;

    // Inputs, set by the host.
    void setEntityMeta(const EntityMeta& meta);
    void setPreset(const ViewPreset& preset);
    void setRows(const RecordRows& rows);
    void setLoading(bool loading);
    void setSelectedId(const std::optional<SqlValue>& id);
    void setCompact(bool compact);
    void setOnRowTap(RowTap callback) { m_onRowTap = std::move(callback); }
    void setOnPresetChanged(PresetChanged callback) { m_onPresetChanged = std::move(callback); }
    void setOnHeaderPressed(HeaderPressed callback) { m_onHeaderPressed = std::move(callback); }
    void setColors(const GridColors& colors);

    const EntityMeta& entityMeta() const { return m_meta; }
    const ViewPreset& preset() const { return m_preset; }
    // The rows shown; a row saved elsewhere is patched in through it.
    RecordTableModel* recordModel() const { return m_records; }

    // Collapse or expand one group; make `keys` the collapsed set. Both hand
    // the preset with the new collapsed groups to the host.
    void toggleGroup(const QString& key);
    void setCollapsedGroups(const QStringList& keys);
    // The collapsed set as shown: without the keys of groups that hold the
    // selected row or that the current rows do not have.
    QStringList collapsedGroups() const;
    // The keys of every group of the grouping field in the current rows, in
    // the order shown; empty while the tree is being built.
    QStringList groupKeysOf(const QString& field) const;

    // What the grid shows, for the host and for tests.
    QTableView* view() const { return m_view; }
    GridHeaderView* header() const { return m_header; }
    GridItemModel* itemModel() const { return m_items; }
    GridStatusRow* statusRow() const { return m_status; }
    GridVerticalScrollIndicator* verticalIndicator() const { return m_vertical; }
    GridHorizontalScrollIndicator* horizontalIndicator() const { return m_horizontal; }
    QLabel* emptyLabel() const { return m_empty; }
    QWidget* progressIndicator() const { return m_progress; }
    bool showsProgress() const;
    // The shown columns and their widths as laid out now.
    const QStringList& shownColumns() const { return m_columns; }
    const QList<double>& columnWidths() const { return m_widths; }
    double contentWidth() const { return m_contentWidth; }
    const std::optional<QMap<QString, double>>& liveWidths() const { return m_liveWidths; }
    // The totals of all rows, in the preset's totals order; none while they
    // are being built.
    const std::optional<QList<GridTotal>>& statusTotals() const { return m_statusTotals; }
    // True while a build of the group tree and the totals runs on the worker.
    bool building() const { return m_building; }

    // One resize step of a shown column's handle, and the end of the drag.
    void resizeColumnLive(const QString& column, double dx);
    void commitResizedColumns();

signals:
    // The group tree and the totals of the current rows are shown.
    void layoutReady();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    GridGroupTree::Spec makeSpec(const RecordRows& rows) const;
    // Builds the tree and the totals for the model's rows. `patch`: the rows
    // were patched in place, the lines shown stay until the new tree is
    // ready.
    void startBuild(bool patch);
    // Lines flattened on the build worker, with the state they were made for.
    struct Flattened {
        QStringList collapsedBefore;
        std::optional<SqlValue> selectedId;
        QStringList collapsedAfter;
        QSet<QString> shown;
        std::vector<GridGroupTree::Item> items;
    };
    void applyTree(std::shared_ptr<const GridGroupTree> tree, const RecordRows& rows, std::optional<Flattened> flat);
    // `collapsed` without the groups holding the selected record.
    static QStringList openedForSelected(QStringList collapsed, const std::optional<SqlValue>& selectedId,
                                         const QString& primaryKey, const RecordRows& rows, const GridGroupTree& tree);
    // The keys of `collapsed` that `tree` has.
    static QStringList shownCollapsed(const QStringList& collapsed, const GridGroupTree& tree);
    // Flattens the tree again with the working collapsed set.
    void reflatten(bool openSelected);
    void onSourcePatched(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void relayoutColumns();
    void updateHeaderStates();
    void updateStatusRow();
    void updateOverlays();
    void updatePage();
    void handleClick(const QModelIndex& index);
    void scheduleRevealSelected();
    void anchorSelected(int attempt);

    EntityMeta m_meta;
    ViewPreset m_preset;
    bool m_hasPreset = false;
    bool m_loading = false;
    bool m_compact = false;
    std::optional<SqlValue> m_selectedId;
    RowTap m_onRowTap;
    PresetChanged m_onPresetChanged;
    HeaderPressed m_onHeaderPressed;
    GridColors m_colors;
    bool m_customColors = false;

    RecordTableModel* m_records = nullptr;
    GridItemModel* m_items = nullptr;
    GridCellDelegate* m_delegate = nullptr;
    QStackedLayout* m_pages = nullptr;
    QWidget* m_progress = nullptr;
    QWidget* m_content = nullptr;
    QTableView* m_view = nullptr;
    GridHeaderView* m_header = nullptr;
    GridStatusRow* m_status = nullptr;
    GridVerticalScrollIndicator* m_vertical = nullptr;
    GridHorizontalScrollIndicator* m_horizontal = nullptr;
    QLabel* m_empty = nullptr;

    QStringList m_columns;
    QList<double> m_widths;
    double m_contentWidth = 0.0;
    std::optional<QMap<QString, double>> m_liveWidths;

    // Working collapsed set, in insertion order. Keys of groups the current
    // rows lack are left out when it is used, not dropped: a preset and its
    // rows may arrive one after the other.
    QStringList m_collapsed;
    std::shared_ptr<const GridGroupTree> m_tree;
    std::optional<QList<GridTotal>> m_statusTotals;
    // The rows the totals were summed over: a patch is the difference.
    RecordRows m_totalsBase;
    bool m_building = false;
    // Whether the lines shown belong to the model's rows (a grouped view of
    // new rows shows nothing until its tree is built).
    bool m_linesCurrent = false;
    ReadSequence m_builds;
    ReadTicket m_buildTicket;
    QThreadPool m_pool;

    std::optional<QString> m_lastRevealKey;
    std::optional<SqlValue> m_lastTappedId;
};

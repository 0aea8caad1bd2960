#pragma once

#include "domain/meta/entity_meta.h"
#include "presentation/widgets/grid/grid_cell_text.h"
#include "presentation/widgets/grid/grid_group_tree.h"
#include "presentation/widgets/grid/record_table_model.h"

#include <QAbstractTableModel>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

// The lines of a record grid over the rows of a RecordTableModel: rows, and
// with grouping the group lines of a GridGroupTree with the rows of the open
// groups. Column 0 is the number cell, then one column per shown column, then
// the right margin. Every cell is made when the view asks for it, in
// constant time; the model keeps one entry per line, none per cell.
class GridItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        // True for a group line.
        IsGroupRole = Qt::UserRole + 1,
        // A group line: depth, collapsed flag, key, and "label: value".
        GroupDepthRole,
        GroupCollapsedRole,
        GroupKeyRole,
        GroupLabelRole,
        // A row line: its 0-based number among the rows shown, whether it is
        // the selected record, and its primary key value (a SqlValue).
        RowNumberRole,
        SelectedRole,
        RowIdRole,
    };

    explicit GridItemModel(QObject* parent = nullptr);

    void setSource(RecordTableModel* source);
    RecordTableModel* source() const { return m_source; }

    // The shown columns of `meta` and the preset's totals columns; `text`
    // makes the cell texts. Shown lines stay as they are.
    void setColumns(const EntityMeta& meta, const QStringList& columns, const QStringList& totals, GridCellText text);
    const QStringList& columns() const { return m_columns; }
    const GridCellText& cellText() const { return m_text; }
    const FieldMeta* fieldOf(int shownColumn) const;

    // Lines without grouping: every row of the source.
    void showRows();
    // Lines of a grouped tree (built for the source's rows) with the groups
    // in `collapsed` shut.
    void showTree(std::shared_ptr<const GridGroupTree> tree, const QSet<QString>& collapsed);
    // The same with the lines already flattened from `tree` for `collapsed`.
    void showTree(std::shared_ptr<const GridGroupTree> tree, QSet<QString> collapsed,
                  std::vector<GridGroupTree::Item> items);
    // No lines (a grouped layout that is still being built).
    void showNothing();
    // The tree shown, if any.
    const std::shared_ptr<const GridGroupTree>& tree() const { return m_tree; }
    bool grouped() const { return m_tree && m_tree->grouped(); }

    void setSelectedId(const std::optional<SqlValue>& id);
    const std::optional<SqlValue>& selectedId() const { return m_selectedId; }

    // The line of the source row, or -1 when it is not shown.
    int itemOfRow(qsizetype row) const;
    // The source row of a line, or -1 for a group line.
    qsizetype rowOfItem(int item) const;
    // The tree node of a group line, or -1.
    qint32 nodeOfItem(int item) const;
    // The line of the selected record, or -1.
    int selectedItem() const;

    // The source rows' changes shown again for the lines holding them.
    void sourceRowsChanged(qsizetype first, qsizetype last);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    enum class Mode { Nothing, Rows, Tree };

    // Built when first asked for after a flatten: collapsing a group does
    // not pay for it.
    void rebuildItemOfRow() const;
    SqlValue rowId(qsizetype row) const;
    // The shown text of group line `item` at column `column` (a total or "").
    QString groupCell(qint32 node, int column) const;

    QPointer<RecordTableModel> m_source;
    EntityMeta m_meta;
    QStringList m_columns;
    std::vector<std::optional<FieldMeta>> m_fields;
    std::vector<int> m_sourceColumns;
    int m_keyColumn = -1;
    GridCellText m_text;
    Mode m_mode = Mode::Nothing;
    // The number of rows the view was last given in Rows mode.
    qsizetype m_rowsShown = -1;
    std::shared_ptr<const GridGroupTree> m_tree;
    QSet<QString> m_collapsed;
    std::vector<GridGroupTree::Item> m_items;
    mutable std::vector<qint32> m_itemOfRow;
    mutable bool m_itemOfRowStale = true;
    // Per shown column, its place among the tree's totals, or -1.
    std::vector<int> m_totalsIndex;
    std::optional<SqlValue> m_selectedId;
};

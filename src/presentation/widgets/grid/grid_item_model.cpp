/*
 * Presents source rows, or a flattened group tree over them, as a flat table for the view. The
 * mode decides how a line maps to a source row: one to one for plain rows, through m_items for a
 * tree. setSource() leaves the model without lines until showRows() or showTree() is called. Cell
 * texts are made in data() from the column lookups, which setColumns() fills and each show call
 * looks up again in the source.
 */
#include "presentation/widgets/grid/grid_item_model.h"

GridItemModel::GridItemModel(QObject* parent) : QAbstractTableModel(parent) {}

// Columns and the selected id are kept; only the lines go. The source is held by a QPointer, so
// the model does not own it.
void GridItemModel::setSource(RecordTableModel* source) {
    beginResetModel();
    m_source = source;
    m_mode = Mode::Nothing;
    m_tree.reset();
    m_items.clear();
    m_itemOfRow.clear();
    endResetModel();
}

void GridItemModel::setColumns(const EntityMeta& meta, const QStringList& columns, const QStringList& totals,
                               GridCellText text) {
    // With an equal number of columns the table keeps its shape, so a dataChanged is enough and
    // the view is not reset. A different number changes columnCount() and needs the full reset.
    const bool sameCount = columns.size() == m_columns.size();
    if (!sameCount) beginResetModel();
    m_meta = meta;
    m_columns = columns;
    m_text = std::move(text);
    m_fields.clear();
    m_sourceColumns.clear();
    m_totalsIndex.clear();
    const RecordRows empty;
    const RecordRows& rows = m_source ? m_source->rows() : empty;
    // The three lists run parallel to m_columns and are indexed by shown column. A column without
    // metadata gets an empty field, and one that is not totalled gets -1.
    for (const QString& column : columns) {
        m_fields.push_back(meta.hasField(column) ? std::optional<FieldMeta>(meta.field(column)) : std::nullopt);
        m_sourceColumns.push_back(rows.columnIndex(column));
        m_totalsIndex.push_back(static_cast<int>(totals.indexOf(column)));
    }
    m_keyColumn = rows.columnIndex(meta.primaryKey);
    if (!sameCount) {
        endResetModel();
    } else if (rowCount() > 0) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    }
}

// The pointer leads into m_fields and holds only until the next setColumns().
const FieldMeta* GridItemModel::fieldOf(int shownColumn) const {
    if (shownColumn < 0 || shownColumn >= static_cast<int>(m_fields.size())) return nullptr;
    const auto& field = m_fields[static_cast<size_t>(shownColumn)];
    return field ? &*field : nullptr;
}

void GridItemModel::showRows() {
    const qsizetype count = m_source ? m_source->rows().size() : 0;
    // As many rows as the view shows already (a reload after a save): the
    // lines change in place, so the view keeps its scroll position and does
    // not lay out a million rows anew.
    const bool inPlace = m_mode == Mode::Rows && m_rowsShown == count;
    if (inPlace) {
        emit layoutAboutToBeChanged();
    } else {
        beginResetModel();
    }
    m_rowsShown = count;
    m_mode = Mode::Rows;
    m_tree.reset();
    m_items.clear();
    m_itemOfRow.clear();
    m_collapsed.clear();
    // The source's columns may have changed with its rows.
    const RecordRows empty;
    const RecordRows& rows = m_source ? m_source->rows() : empty;
    for (size_t i = 0; i < m_sourceColumns.size(); ++i)
        m_sourceColumns[i] = rows.columnIndex(m_columns[static_cast<int>(i)]);
    m_keyColumn = rows.columnIndex(m_meta.primaryKey);
    if (inPlace) {
        emit layoutChanged();
    } else {
        endResetModel();
    }
}

// `tree` must not be null. The old line vector is handed to flattenInto() so that its storage can
// be used again.
void GridItemModel::showTree(std::shared_ptr<const GridGroupTree> tree, const QSet<QString>& collapsed) {
    std::vector<GridGroupTree::Item> items = std::move(m_items);
    tree->flattenInto(collapsed, items);
    showTree(std::move(tree), collapsed, std::move(items));
}

// The items must come from this tree and set of collapsed keys, and the tree from the source's
// current rows, because each row item refers to its source row by index.
void GridItemModel::showTree(std::shared_ptr<const GridGroupTree> tree, QSet<QString> collapsed,
                             std::vector<GridGroupTree::Item> items) {
    beginResetModel();
    m_mode = Mode::Tree;
    m_tree = std::move(tree);
    m_collapsed = std::move(collapsed);
    m_items = std::move(items);
    const RecordRows empty;
    const RecordRows& rows = m_source ? m_source->rows() : empty;
    for (size_t i = 0; i < m_sourceColumns.size(); ++i)
        m_sourceColumns[i] = rows.columnIndex(m_columns[static_cast<int>(i)]);
    m_keyColumn = rows.columnIndex(m_meta.primaryKey);
    // Only marks the reverse table as out of date; itemOfRow() rebuilds it on the next lookup in
    // Tree mode.
    m_itemOfRowStale = true;
    endResetModel();
}

void GridItemModel::showNothing() {
    beginResetModel();
    m_mode = Mode::Nothing;
    m_tree.reset();
    m_items.clear();
    m_itemOfRow.clear();
    endResetModel();
}

// Turns m_items round, from line by position to line by source row. For the lines group, row 4,
// row 2, entry 4 becomes 1 and entry 2 becomes 2; rows without a line keep -1. Items beyond the
// source's current row count are passed over.
void GridItemModel::rebuildItemOfRow() const {
    m_itemOfRowStale = false;
    const qsizetype count = m_source ? m_source->rows().size() : 0;
    m_itemOfRow.assign(static_cast<size_t>(count), -1);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const auto& item = m_items[i];
        if (!item.isGroup() && item.ref < count) m_itemOfRow[static_cast<size_t>(item.ref)] = static_cast<qint32>(i);
    }
}

void GridItemModel::setSelectedId(const std::optional<SqlValue>& id) {
    if (m_selectedId == id) return;
    // The old line must be found before the id changes, since selectedItem() reads m_selectedId.
    // Then only the old and new lines are repainted, once if they are the same.
    const int before = selectedItem();
    m_selectedId = id;
    const int after = selectedItem();
    const int last = columnCount() - 1;
    if (before >= 0) emit dataChanged(index(before, 0), index(before, last));
    if (after >= 0 && after != before) emit dataChanged(index(after, 0), index(after, last));
}

int GridItemModel::itemOfRow(qsizetype row) const {
    if (row < 0) return -1;
    switch (m_mode) {
    case Mode::Rows: return row < rowCount() ? static_cast<int>(row) : -1;
    case Mode::Tree:
        if (m_itemOfRowStale) rebuildItemOfRow();
        return row < static_cast<qsizetype>(m_itemOfRow.size()) ? m_itemOfRow[static_cast<size_t>(row)] : -1;
    case Mode::Nothing: break;
    }
    return -1;
}

qsizetype GridItemModel::rowOfItem(int item) const {
    if (item < 0 || item >= rowCount()) return -1;
    // Past this point the mode is Tree, because rowCount() is 0 in Nothing mode and the range
    // check has already returned.
    if (m_mode == Mode::Rows) return item;
    const auto& it = m_items[static_cast<size_t>(item)];
    return it.isGroup() ? -1 : it.ref;
}

qint32 GridItemModel::nodeOfItem(int item) const {
    if (m_mode != Mode::Tree || item < 0 || item >= rowCount()) return -1;
    const auto& it = m_items[static_cast<size_t>(item)];
    return it.isGroup() ? it.node() : -1;
}

// Looks the record up by primary key on every call, so the answer stays right when a reload moves
// the row. A selected row without a line gives -1.
int GridItemModel::selectedItem() const {
    if (!m_selectedId || m_selectedId->isNull() || !m_source) return -1;
    const std::optional<qsizetype> row = m_source->rows().findRow(m_meta.primaryKey, *m_selectedId);
    return row ? itemOfRow(*row) : -1;
}

// `last` is included. Each row gets its own signal because neighbouring source rows can lie far
// apart in a tree; rows without a line are skipped.
void GridItemModel::sourceRowsChanged(qsizetype first, qsizetype last) {
    const int lastColumn = columnCount() - 1;
    for (qsizetype row = first; row <= last; ++row) {
        const int item = itemOfRow(row);
        if (item >= 0) emit dataChanged(index(item, 0), index(item, lastColumn));
    }
}

int GridItemModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    switch (m_mode) {
    case Mode::Rows: return m_source ? static_cast<int>(m_source->rows().size()) : 0;
    case Mode::Tree: return static_cast<int>(m_items.size());
    case Mode::Nothing: break;
    }
    return 0;
}

int GridItemModel::columnCount(const QModelIndex& parent) const {
    // The 2 stands for the number cell and the right margin, so three shown columns give five.
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size()) + 2;
}

SqlValue GridItemModel::rowId(qsizetype row) const {
    if (m_keyColumn < 0 || !m_source) return {};
    return m_source->rows().value(row, m_keyColumn);
}

// The number cell and the margin fall outside m_totalsIndex and stay empty. If only the second of
// three shown columns is totalled, the index is -1, 0, -1 and table column 2 shows totals[0].
QString GridItemModel::groupCell(qint32 node, int column) const {
    const int shown = column - 1;
    if (shown < 0 || shown >= static_cast<int>(m_totalsIndex.size())) return {};
    const int t = m_totalsIndex[static_cast<size_t>(shown)];
    const GridGroupTree::Node& n = m_tree->node(node);
    if (t < 0 || t >= n.totals.size()) return {};
    return m_text.formatTotal(fieldOf(shown), n.totals[t]);
}

// Settles first whether the line is a group, since the two kinds answer different roles; a role of
// the other kind gets an empty QVariant. IsGroupRole is answered by both.
QVariant GridItemModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || !m_source) return {};
    const int item = index.row();
    const int column = index.column();
    const qint32 node = nodeOfItem(item);
    if (node >= 0) {
        const GridGroupTree::Node& n = m_tree->node(node);
        switch (role) {
        case IsGroupRole: return true;
        case Qt::DisplayRole: return groupCell(node, column);
        case GroupDepthRole: return n.depth;
        case GroupCollapsedRole: return m_collapsed.contains(n.key);
        case GroupKeyRole: return n.key;
        case GroupLabelRole: {
            const QString& field = m_tree->spec().levels[n.depth].field;
            // A grouping field without metadata is labelled with its plain field name.
            const FieldMeta* meta = m_meta.hasField(field) ? &m_meta.field(field) : nullptr;
            const QString label = meta ? meta->label : field;
            return label + QStringLiteral(": ") + m_text.formatGroupValue(meta, n.value);
        }
        default: return {};
        }
    }
    const qsizetype row = rowOfItem(item);
    if (row < 0) return {};
    switch (role) {
    case IsGroupRole: return false;
    case Qt::DisplayRole: {
        if (column == 0) {
            // In a tree the group lines shift the rows, so the number comes from the item and not
            // from the line. Both count from 0, hence the 1 added for display.
            const qint64 number = m_mode == Mode::Rows ? item : m_items[static_cast<size_t>(item)].number;
            return QString::number(number + 1);
        }
        const int shown = column - 1;
        // This is the right margin: with three shown columns, table column 4 gives 3 here.
        if (shown >= static_cast<int>(m_columns.size())) return {};
        const int source = m_sourceColumns[static_cast<size_t>(shown)];
        // A column the source lacks is formatted from a default SqlValue, so the cell still goes
        // through formatCell().
        const SqlValue value = source >= 0 ? m_source->rows().value(row, source) : SqlValue();
        return m_text.formatCell(fieldOf(shown), value);
    }
    case RowNumberRole: return m_mode == Mode::Rows ? item : m_items[static_cast<size_t>(item)].number;
    // Compares ids rather than lines, so the highlight stays with the record when lines move. A
    // null id selects nothing.
    case SelectedRole: return m_selectedId.has_value() && !m_selectedId->isNull() && rowId(row) == *m_selectedId;
    case RowIdRole: return QVariant::fromValue(rowId(row));
    default: return {};
    }
}

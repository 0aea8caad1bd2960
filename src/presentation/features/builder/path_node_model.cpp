/*
 * Offers a tree of path nodes to a Qt view through light items that are made one level at a time.
 * The constructor makes the items of the top level, and fetchMore() makes those of one node when
 * the view asks for them. Each item is allocated on its own and its address is stored in the model
 * indexes, so finding a parent or a row needs no search. Items point at the nodes without copying
 * them, so the nodes must stay in place while the model lives.
 */
#include "presentation/features/builder/path_node_model.h"

PathNodeModel::PathNodeModel(QList<builder::PathNode> roots, QString actionTip, QObject* parent)
    : QAbstractItemModel(parent), m_roots(std::move(roots)), m_actionTip(std::move(actionTip)) {
    // The list is never changed after this, so pointers into it stay valid.
    const QList<builder::PathNode>& nodes = m_roots;
    m_root.fetched = true;
    m_root.children.reserve(size_t(nodes.size()));
    for (int i = 0; i < nodes.size(); ++i) {
        auto item = std::make_unique<Item>();
        // Read through the const reference on purpose: operator[] on a non-const QList may detach
        // and copy shared data, which could move the elements.
        item->node = &nodes[i];
        item->parent = &m_root;
        item->row = i;
        m_root.children.push_back(std::move(item));
    }
    m_madeRows = nodes.size();
}

PathNodeModel::~PathNodeModel() = default;

// An invalid index stands for the hidden root, as is usual in Qt models. The root has no node
// behind it, so callers must make sure the index is valid before they read `node`.
PathNodeModel::Item* PathNodeModel::itemFor(const QModelIndex& index) const {
    if (!index.isValid()) return const_cast<Item*>(&m_root);
    return static_cast<Item*>(index.internalPointer());
}

const builder::PathNode* PathNodeModel::node(const QModelIndex& index) const {
    return index.isValid() ? itemFor(index)->node : nullptr;
}

QModelIndex PathNodeModel::index(int row, int column, const QModelIndex& parent) const {
    // Children hang under column 0 alone; rowCount(), hasChildren() and canFetchMore() keep to the
    // same rule.
    if (column < 0 || column >= 2 || (parent.isValid() && parent.column() != 0)) return {};
    const Item* owner = itemFor(parent);
    if (row < 0 || size_t(row) >= owner->children.size()) return {};
    // Both columns of a row carry the same item pointer, so node() gives the same node for either.
    return createIndex(row, column, owner->children[size_t(row)].get());
}

// A top-level row has the hidden root as its owner and reports an invalid parent, so the root
// itself never shows up as an index. Other parents are given in column 0, where children belong.
QModelIndex PathNodeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const Item* owner = itemFor(child)->parent;
    if (!owner || owner == &m_root) return {};
    return createIndex(owner->row, 0, const_cast<Item*>(owner));
}

int PathNodeModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() && parent.column() != 0) return 0;
    return int(itemFor(parent)->children.size());
}

int PathNodeModel::columnCount(const QModelIndex&) const { return 2; }

// Asks the node and not the items made so far. A closed row can thus be shown as expandable while
// rowCount() still gives 0 for it.
bool PathNodeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return !m_root.children.empty();
    if (parent.column() != 0) return false;
    return itemFor(parent)->node->hasChildren();
}

bool PathNodeModel::canFetchMore(const QModelIndex& parent) const {
    if (!parent.isValid() || parent.column() != 0) return false;
    const Item* item = itemFor(parent);
    return !item->fetched && item->node->hasChildren();
}

void PathNodeModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    Item* item = itemFor(parent);
    // Marks the item so that canFetchMore() turns false; a second fetch would add the same
    // children again.
    item->fetched = true;
    const QList<builder::PathNode>& nodes = item->node->children();
    // The last row is inclusive: five children are announced as rows 0 to 4. The items have to be
    // added between this call and endInsertRows(), so that views learn of them properly.
    beginInsertRows(parent, 0, int(nodes.size()) - 1);
    item->children.reserve(size_t(nodes.size()));
    for (int i = 0; i < nodes.size(); ++i) {
        auto child = std::make_unique<Item>();
        child->node = &nodes[i];
        child->parent = item;
        child->row = i;
        item->children.push_back(std::move(child));
    }
    m_madeRows += nodes.size();
    endInsertRows();
}

QVariant PathNodeModel::data(const QModelIndex& index, int role) const {
    const builder::PathNode* n = node(index);
    if (!n) return {};
    // Column 1 holds the check mark of a node with children and is blank for a leaf.
    if (index.column() == 1) {
        if (!n->hasChildren()) return {};
        if (role == Qt::DisplayRole) return QStringLiteral("✓");
        if (role == Qt::ToolTipRole) return m_actionTip;
        if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: return n->label;
    case SubtitleRole:
    case Qt::ToolTipRole: return n->labelPath;
    default: return {};
    }
}

// Enabled without being selectable: rows react to clicks but cannot become a selection.
Qt::ItemFlags PathNodeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return {};
    return Qt::ItemIsEnabled;
}

/*
 * Holds the lazily built child lists of a tree and finds nodes by dotted path. A node keeps either
 * a finished list or a maker that the first call of children() replaces with its result; the label
 * lookups read the tree through that call, so they also trigger the making.
 */
#include "application/builder/field_path_node.h"

namespace builder {

// A child list given outright, or the maker of one and what it will give.
struct PathNode::Children {
    std::function<QList<PathNode>()> make;
    QList<PathNode> list;
    bool any = false;
};

const QList<PathNode>& PathNode::children() const {
    static const QList<PathNode> none;
    if (!m_children) return none;
    Children& children = *m_children;
    if (children.make) {
        // Dropped before it runs, so that the maker and what it holds go
        // once the list is there.
        const std::function<QList<PathNode>()> make = std::move(children.make);
        // A moved-from std::function may still test as set, so it is cleared explicitly; otherwise
        // a later call could run it again.
        children.make = nullptr;
        children.list = make();
    }
    return children.list;
}

bool PathNode::hasChildren() const {
    if (!m_children) return false;
    return m_children->make ? m_children->any : !m_children->list.isEmpty();
}

void PathNode::setChildren(QList<PathNode> children) {
    // A fresh object, not a change in place, so copies taken earlier keep their old children.
    m_children = std::make_shared<Children>();
    m_children->list = std::move(children);
}

void PathNode::setChildMaker(std::function<QList<PathNode>()> make, bool any) {
    m_children = std::make_shared<Children>();
    m_children->make = std::move(make);
    m_children->any = any;
}

// Children come last, so a difference in the node's own fields ends the comparison before any list
// is made.
bool operator==(const PathNode& a, const PathNode& b) {
    return a.label == b.label && a.dottedPath == b.dottedPath && a.labelPath == b.labelPath && a.sql == b.sql &&
           a.valueType == b.valueType && a.isDateTimeTz == b.isDateTimeTz && a.children() == b.children();
}

const PathNode* PathLabels::find(const QString& path) const {
    const QList<PathNode>* level = &m_nodes;
    while (level) {
        // For "customer.city", the root node "customer" (8 characters, then ".") becomes the next
        // level, but the rest of this level is still scanned because an exact match wins.
        const QList<PathNode>* next = nullptr;
        for (const PathNode& node : *level) {
            if (node.dottedPath == path) return &node;
            // A node's descendants extend its path by "." and more.
            const qsizetype length = node.dottedPath.size();
            if (next == nullptr && node.hasChildren() && path.size() > length && path.at(length) == QLatin1Char('.') &&
                path.startsWith(node.dottedPath))
                next = &node.children();
        }
        level = next;
    }
    return nullptr;
}

QString PathLabels::value(const QString& path, const QString& fallback) const {
    const PathNode* node = find(path);
    return node ? node->labelPath : fallback;
}

QHash<QString, QString> PathLabels::toHash() const {
    QHash<QString, QString> out;
    // A std::function, so that the lambda can call itself by name. When two nodes share a path,
    // the later one's labels replace the earlier's.
    const std::function<void(const QList<PathNode>&)> add = [&](const QList<PathNode>& nodes) {
        for (const PathNode& node : nodes) {
            out.insert(node.dottedPath, node.labelPath);
            add(node.children());
        }
    };
    add(m_nodes);
    return out;
}

}  // namespace builder

#include "application/builder/field_path_node.h"

#include <functional>

namespace builder {

const PathNode* PathLabels::find(const QString& path) const {
    const QList<PathNode>* level = &m_nodes;
    while (level) {
        const QList<PathNode>* next = nullptr;
        for (const PathNode& node : *level) {
            if (node.dottedPath == path) return &node;
            // A node's descendants extend its path by "." and more.
            const qsizetype length = node.dottedPath.size();
            if (next == nullptr && !node.children.isEmpty() && path.size() > length &&
                path.at(length) == QLatin1Char('.') && path.startsWith(node.dottedPath))
                next = &node.children;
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
    const std::function<void(const QList<PathNode>&)> add = [&](const QList<PathNode>& nodes) {
        for (const PathNode& node : nodes) {
            out.insert(node.dottedPath, node.labelPath);
            add(node.children);
        }
    };
    add(m_nodes);
    return out;
}

}  // namespace builder

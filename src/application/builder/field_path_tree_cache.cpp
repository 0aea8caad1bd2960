/*
 * Keeps one metadata snapshot and the path trees built from it, and replaces them when the stored
 * metadata version changes. Tree building and the computed-field query both go through snapshot(),
 * which checks the version and empties the tree map on a change, so a tree found in the map
 * belongs to the snapshot now held. Results are shared pointers, so a caller's tree stays alive
 * after the cache drops it.
 */
#include "application/builder/field_path_tree_cache.h"

#include "application/builder/builder_repo.h"

#include <QStringList>

#include <algorithm>

namespace builder {

namespace {

// Everything a tree depends on besides the snapshot, as one text.
QString treeKey(const BuilderRepoMessages& messages, const QString& rootKey, int depth,
                const PathTreeOptions& options) {
    const QChar sep(0x1f);
    // The three flags become one number, one bit each: excludeComputed and includeCollectionAggs
    // without includeCollections give 1 | 0 | 4 = 5. A new option that changes the tree must be
    // added to this key, or a tree built with other options is returned.
    QStringList parts{rootKey, QString::number(depth), messages.pathCountLabel(), messages.pathSumPrefix(),
                      QString::number(int(options.excludeComputed) | int(options.includeCollections) << 1 |
                                      int(options.includeCollectionAggs) << 2)};
    if (options.computedByEntity) {
        // QHash and QSet have no fixed order, so keys and names are sorted to give equal maps the
        // same text.
        QStringList keys = options.computedByEntity->keys();
        std::sort(keys.begin(), keys.end());
        parts << QStringLiteral("computed");
        for (const QString& key : keys) {
            QStringList names = options.computedByEntity->value(key).values();
            std::sort(names.begin(), names.end());
            // The count marks where the names end: without it {a: {b}, c: {}} and {a: {b, c}}
            // would both read a, b, c.
            parts << key << QString::number(names.size()) << names;
        }
    }
    return parts.join(sep);
}

}  // namespace

std::shared_ptr<const BuilderMetaSnapshot> FieldPathTreeCache::snapshot(BuilderRepo& repo) {
    const std::optional<QString> version = repo.metaVersion();
    if (!m_snapshot || !version || version != m_version) {
        m_trees.clear();
        m_snapshot.reset();
        m_snapshot = std::make_shared<const BuilderMetaSnapshot>(BuilderMetaSnapshot::load(repo));
        // The version was read before the load, so if a write changes it in between, the older one
        // is kept here and the next call loads again.
        m_version = version;
    }
    return m_snapshot;
}

std::shared_ptr<const PathTreeResult> FieldPathTreeCache::buildPathTree(const BuilderRepoMessages& messages,
                                                                        BuilderRepo& repo, const QString& rootKey,
                                                                        int depth, const PathTreeOptions& options) {
    // Must come before the search in m_trees, since it may empty that map.
    const std::shared_ptr<const BuilderMetaSnapshot> metadata = snapshot(repo);
    const QString key = treeKey(messages, rootKey, depth, options);
    if (const auto it = m_trees.constFind(key); it != m_trees.constEnd()) return *it;
    auto tree = std::make_shared<const PathTreeResult>(
        FieldPathTree::buildPathTree(messages, *metadata, rootKey, depth, options));
    m_trees.insert(key, tree);
    return tree;
}

ComputedFieldMap FieldPathTreeCache::loadComputedFields(BuilderRepo& repo) {
    return FieldPathTree::loadComputedFields(*snapshot(repo));
}

void FieldPathTreeCache::clear() {
    m_version.reset();
    m_snapshot.reset();
    m_trees.clear();
}

}  // namespace builder

#pragma once

#include "application/builder/builder_meta_snapshot.h"
#include "application/builder/field_path_tree.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

class BuilderRepo;
class BuilderRepoMessages;

namespace builder {

// The builder page's field-path trees: the metadata snapshot and the trees
// built from it, kept while app_meta.meta_version stays the same. Each call
// reads the version first (one statement); a new version, or none stored,
// reads the snapshot anew and drops the trees. The page clears the cache
// after each of its own writes too, since two writes can share a stamp.
class FieldPathTreeCache {
public:
    // The snapshot of the repository's database.
    std::shared_ptr<const BuilderMetaSnapshot> snapshot(BuilderRepo& repo);
    // The tree of `rootKey`, built once per version, depth, options and
    // language of `messages`.
    std::shared_ptr<const PathTreeResult> buildPathTree(const BuilderRepoMessages& messages, BuilderRepo& repo,
                                                        const QString& rootKey, int depth,
                                                        const PathTreeOptions& options = {});
    ComputedFieldMap loadComputedFields(BuilderRepo& repo);
    void clear();

private:
    std::optional<QString> m_version;
    std::shared_ptr<const BuilderMetaSnapshot> m_snapshot;
    QHash<QString, std::shared_ptr<const PathTreeResult>> m_trees;
};

}  // namespace builder

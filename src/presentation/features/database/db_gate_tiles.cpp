/*
 * Turns the local database entries and the gate's knowledge of the cloud into card view models.
 * Local cards take their cloud link by path and look it up in the cloud list, while cloud-only
 * cards come from the databases in that list that no entry is linked to by path. Both builders
 * apply the same instance check, so a database whose uid differs from the linked copy's shows as
 * an error on the local card and also gets a card of its own. Marking equal titles works on
 * finished cards, so it has to run after the builders.
 */
#include "presentation/features/database/db_gate_tiles.h"

#include "application/db/db_path_utils.h"

namespace {

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// Gives an empty string for a path without a recorded uid, which instancesDiffer takes as unknown.
QString uidOf(const GateCloudView& cloud, const QString& path) {
    return cloud.cloudInstanceUidByPath.value(sanitizePath(path));
}

// Only two known, unequal uids differ: "a1" against "b2" is true, but an empty or absent uid on
// either side is false, so missing data never raises a mismatch.
bool instancesDiffer(const QString& localUid, const std::optional<QString>& cloudUid) {
    return !localUid.isEmpty() && cloudUid && !cloudUid->isEmpty() && localUid != *cloudUid;
}

}  // namespace

QList<DbTileVm> DbGateTiles::buildLocalDbTiles(const QList<DbEntry>& entries, const GateCloudView& cloud,
                                               const DbGateTileTexts& texts) {
    QList<DbTileVm> tiles;
    for (int i = 0; i < entries.size(); ++i) {
        const DbEntry& entry = entries[i];
        DbTileVm tile;
        tile.entry = entry;
        tile.index = i;
        tile.title = entry.name();
        const QString pathKey = sanitizePath(entry.path());
        std::optional<QString> name;
        // A name in the map wins over the entry's own, even an empty one, which then counts as no
        // link.
        if (cloud.cloudNameByPath.contains(pathKey))
            name = cloud.cloudNameByPath.value(pathKey);
        else
            name = entry.cloudDbName();
        // While links load, a missing name may still arrive, so the card must not offer the plus
        // state yet; a name already known is resolved at once.
        if (cloud.cloudLinksLoading && (!name || name->isEmpty())) {
            tile.cloudState = CloudTileState::loading;
        } else if (name && !name->isEmpty()) {
            tile.cloudDbName = name;
            const CloudDbInfo* found = nullptr;
            for (const CloudDbInfo& info : cloud.cloudDbs) {
                if (info.dbName == *name) {
                    found = &info;
                    break;
                }
            }
            // A listed database is judged by its own data; the connection and refresh states below
            // matter only when the name is not in the list.
            if (found) {
                tile.cloudMismatch = instancesDiffer(uidOf(cloud, entry.path()), found->cloudInstanceUid);
                tile.cloudState =
                    !isBlank(found->error) || tile.cloudMismatch ? CloudTileState::error : CloudTileState::ok;
                // A mismatch hides the database's own error text.
                tile.cloudError = tile.cloudMismatch ? std::optional<QString>(texts.cloudMismatch()) : found->error;
                if (!found->displayName.trimmed().isEmpty()) tile.title = found->displayName;
            } else if (cloud.cloudNotConnected) {
                tile.cloudState = CloudTileState::error;
                tile.cloudError = texts.cloudNotConnected();
            } else if (cloud.cloudError) {
                // The refresh failed: its failure is all that is known.
                tile.cloudState = CloudTileState::error;
                tile.cloudError = *cloud.cloudError;
            } else if (cloud.cloudListLoaded) {
                tile.cloudState = CloudTileState::error;
                tile.cloudError = texts.notFoundInCloud();
                tile.cloudMissing = true;
            } else {
                // No list yet: nothing says whether the database is there.
                tile.cloudState = CloudTileState::loading;
            }
        } else {
            tile.cloudState = CloudTileState::plus;
        }
        // Has to follow the branches above, since the label depends on the final state.
        tile.cloudLabel = texts.cloudLabel(tile.cloudState);
        tiles.append(tile);
    }
    return tiles;
}

QHash<QString, DbEntry> DbGateTiles::buildLinkedByCloud(const QList<DbEntry>& entries,
                                                        const QMap<QString, QString>& cloudNameByPath) {
    QHash<QString, DbEntry> linked;
    // When two paths with entries carry the same cloud name, the insert replaces the earlier one,
    // so the last in key order stays.
    for (auto it = cloudNameByPath.constBegin(); it != cloudNameByPath.constEnd(); ++it) {
        const QString key = normalizePathKey(it.key());
        for (const DbEntry& entry : entries) {
            if (normalizePathKey(entry.path()) == key) {
                linked.insert(it.value(), entry);
                break;
            }
        }
    }
    return linked;
}

QList<DbTileVm> DbGateTiles::buildCloudOnlyDbTiles(const QList<DbEntry>& entries, const GateCloudView& cloud,
                                                   const DbGateTileTexts& texts) {
    const QHash<QString, DbEntry> linked = buildLinkedByCloud(entries, cloud.cloudNameByPath);
    QList<DbTileVm> tiles;
    for (const CloudDbInfo& info : cloud.cloudDbs) {
        auto it = linked.constFind(info.dbName);
        if (it != linked.constEnd() && !instancesDiffer(uidOf(cloud, it->path()), info.cloudInstanceUid)) continue;
        DbTileVm tile;
        tile.cloudDbName = info.dbName;
        tile.cloudState = isBlank(info.error) ? CloudTileState::ok : CloudTileState::error;
        tile.cloudError = info.error;
        // Counts the cards built so far, named ones too: an unnamed database after two named ones
        // gets number 3.
        const int number = int(tiles.size()) + 1;
        tile.title = info.displayName.trimmed().isEmpty() || info.displayName == info.dbName
                         ? texts.unnamedCloudTitle(number)
                         : info.displayName;
        tile.cloudLabel = texts.cloudLabel(tile.cloudState);
        tiles.append(tile);
    }
    return tiles;
}

void DbGateTiles::markSameTitles(QList<DbTileVm>& tiles, const DbGateTileTexts& texts) {
    QHash<QString, int> counts;
    // Titles are compared trimmed and case-folded, so "Studio " and "studio" count as 2 of the
    // same; the lookup below must build its key the same way.
    for (const DbTileVm& tile : tiles)
        if (!tile.isPlaceholder) ++counts[tile.title.trimmed().toCaseFolded()];
    for (DbTileVm& tile : tiles) {
        // Cleared before the check, so a title that has become unique loses its old second line.
        tile.subtitle.clear();
        if (tile.isPlaceholder || counts.value(tile.title.trimmed().toCaseFolded()) < 2) continue;
        const QString cloudName = tile.cloudDbName.value_or(QString());
        if (!tile.entry)
            tile.subtitle = texts.cloudOnlySubtitle(cloudName);
        else if (!cloudName.isEmpty())
            tile.subtitle = texts.linkedSubtitle(cloudName);
        else
            tile.subtitle = texts.localSubtitle();
    }
}

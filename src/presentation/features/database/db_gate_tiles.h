#pragma once

#include "application/cloud/cloud_db_info.h"
#include "application/db/db_entry.h"

#include <QHash>
#include <QMap>
#include <QList>
#include <QString>

#include <optional>

// The state of a card's cloud button.
enum class CloudTileState { loading, plus, ok, error };

// What the gate knows of the cloud when it draws its cards. Empty until the
// cloud list is loaded.
struct GateCloudView {
    bool cloudListLoading = false;
    bool cloudLinksLoading = false;
    // A refresh has brought the list: only then does a linked database
    // missing from `cloudDbs` mean it is gone from the cloud.
    bool cloudListLoaded = false;
    // No connection is set up, so no list will come.
    bool cloudNotConnected = false;
    std::optional<QString> cloudError;
    QList<CloudDbInfo> cloudDbs;
    // Keyed by a local path trimmed and without CR and LF; in key order.
    QMap<QString, QString> cloudNameByPath;
    QMap<QString, QString> cloudInstanceUidByPath;
};

// The view model of one card of the gate, built anew on every redraw.
struct DbTileVm {
    QString title;
    // Tells the card from others of the same title (empty otherwise).
    QString subtitle;
    std::optional<DbEntry> entry;  // none for a cloud-only card and the placeholder
    std::optional<QString> cloudDbName;
    std::optional<int> index;  // position in the list; the drop slot for the placeholder
    bool isPlaceholder = false;
    CloudTileState cloudState = CloudTileState::plus;
    QString cloudLabel;
    std::optional<QString> cloudError;
    bool cloudMismatch = false;
    // The linked cloud database is missing from the list the last refresh
    // brought: uploading again makes a new one.
    bool cloudMissing = false;
};

// The localised texts the cards carry.
class DbGateTileTexts {
public:
    virtual ~DbGateTileTexts() = default;
    virtual QString cloudLabel(CloudTileState state) const = 0;
    virtual QString notFoundInCloud() const = 0;
    // A linked card's detail while no cloud connection is set up.
    virtual QString cloudNotConnected() const = 0;
    virtual QString cloudMismatch() const = 0;
    // The title of an unnamed cloud-only card: "Cloud" and its number.
    virtual QString unnamedCloudTitle(int number) const = 0;
    // The second line of cards that share a title: a local card linked to
    // a cloud database, a local one without a link, a cloud-only one.
    virtual QString linkedSubtitle(const QString& cloudName) const = 0;
    virtual QString localSubtitle() const = 0;
    virtual QString cloudOnlySubtitle(const QString& cloudName) const = 0;
};

// Builds the gate's cards from its list and what it knows of the cloud.
class DbGateTiles {
public:
    // One card per local entry, in list order.
    static QList<DbTileVm> buildLocalDbTiles(const QList<DbEntry>& entries, const GateCloudView& cloud,
                                             const DbGateTileTexts& texts);
    // One card per cloud database without a local copy (or whose local copy
    // was linked to another instance), in cloud list order.
    static QList<DbTileVm> buildCloudOnlyDbTiles(const QList<DbEntry>& entries, const GateCloudView& cloud,
                                                 const DbGateTileTexts& texts);
    // Gives every card whose title another card has too the second line that
    // tells them apart: linked or not, and the cloud name.
    static void markSameTitles(QList<DbTileVm>& tiles, const DbGateTileTexts& texts);
    // The local entry linked to each cloud database name.
    static QHash<QString, DbEntry> buildLinkedByCloud(const QList<DbEntry>& entries,
                                                      const QMap<QString, QString>& cloudNameByPath);
};

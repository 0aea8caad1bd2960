#pragma once

#include "application/cloud/cloud_db_info.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_schema_publish_result.h"
#include "application/db/db_entry.h"
#include "application/db/db_gate_jobs.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CloudHttpCancelGroup;
class CredentialStore;
class DbGateMessages;
class DbGateDialogs;
class DbSessionProvider;
class PreferenceStore;
class QTimer;
class SqliteDb;
class TimerClock;

// The cloud side of the database gate: the list of the account's cloud
// databases kept fresh by an 8 s tick with back-off, the links between
// local files and cloud databases (the copy in each catalogue entry, two
// path maps the cards read, the pending links of unfinished uploads), and
// the operations on cloud databases (download, upload, rename, delete,
// unlink).
//
// Lives on the UI thread. Work on database files (each with its own
// connection, about 120 ms of key derivation to open) runs on a worker
// thread; each result is applied back here only when it is still the
// latest of its kind (a generation), so a stale one never overwrites a
// newer one. Work still running when this object is destroyed touches no
// state of it.
class DbGateCloud : public QObject {
    Q_OBJECT

public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<QDateTime()>;

    // What the gate page lends to its cloud side.
    struct Host {
        PreferenceStore* prefs = nullptr;
        // Without one nothing counts as configured.
        CredentialStore* credentials = nullptr;
        DbSessionProvider* sessions = nullptr;
        std::shared_ptr<const DbGateMessages> messages;
        Clock clock;
        std::function<QUrl()> location;
        std::function<QString()> databasesFolder;
        // The page's catalogue entries and their replacement (already
        // stored by the caller).
        std::function<QList<DbEntry>()> entries;
        std::function<void(QList<DbEntry>)> replaceEntries;
        // Whether the page's local list is still loading.
        std::function<bool()> listLoading;
        std::function<QCoro::Task<>()> reloadLocalList;
        std::function<void(QString)> setPageError;
        std::shared_ptr<DbGateDialogs> dialogs;
        // The step limits of an upload's requests; the publisher's own when
        // none.
        std::optional<CloudHttpLimits> uploadLimits;
        // The clock the step limits of uploads and downloads run on; the
        // process clock when none.
        TimerClock* uploadClock = nullptr;
    };

    static constexpr int kTickMs = 8000;

    explicit DbGateCloud(Host host, QObject* parent = nullptr);
    ~DbGateCloud() override;

    // The list -----------------------------------------------------------

    bool cloudBusy() const { return m_busyCount > 0; }
    const std::optional<QString>& cloudError() const { return m_cloudError; }
    void setCloudError(std::optional<QString> error);
    const QList<CloudDbInfo>& cloudDbs() const { return m_cloudDbs; }
    // A refresh has brought the account's list since this gate opened:
    // before that an empty list says nothing of what the cloud holds.
    bool cloudListLoaded() const { return m_cloudListLoaded; }
    // The last refresh found no complete connection settings, so it asked
    // nothing and no list will come until they are set.
    bool cloudNotConnected() const { return m_cloudNotConnected; }
    int cloudFailureCount() const { return m_cloudFailureCount; }
    const std::optional<QDateTime>& cloudNextRefreshAt() const { return m_cloudNextRefreshAt; }

    // Starts (again) the periodic tick; the first frame of the page calls it.
    void startCloudRefresh();
    bool refreshTimerActive() const;
    // One tick: starts a list refresh unless cloud work runs, the local list
    // loads or the back-off time has not come.
    void refreshTick();
    // One refresh; never fails. Only the latest of refreshes that overlap
    // sets the list.
    QCoro::Task<> loadCloudList();
    // The current route's path is exactly /db.
    bool shouldLoadGateCloudData() const;
    // The text shown for a cloud database without a display name.
    static QString defaultDisplayName();

    // The links ----------------------------------------------------------

    bool cloudLinksLoading() const { return m_linksLoading > 0; }
    // Sanitised path -> cloud name / cloud instance uid.
    const QMap<QString, QString>& cloudNameByPath() const { return m_cloudNameByPath; }
    const QMap<QString, QString>& cloudUidByPath() const { return m_cloudUidByPath; }

    // Rebuilds both maps from the entries and the pending links (after the
    // one-time backfill); never fails.
    QCoro::Task<> loadCloudLinks();
    // Copies the links of the files into their entries, once per
    // installation.
    QCoro::Task<> backfillCloudLinksIfNeeded();
    // Binds pending links kept in the earlier form (without the file's
    // identity) to their file once; one that cannot be bound is kept and
    // shown for the user to confirm, once per gate.
    QCoro::Task<> migrateEarlierPendingLinks();
    // Updates the link copy of the entries of `path`; a blank name removes
    // it. `cloudInstanceUid` set (even to none) replaces the uid.
    void updateCachedCloudLink(const QString& path, std::optional<QString> cloudName,
                               std::optional<std::optional<QString>> cloudInstanceUid = std::nullopt,
                               std::optional<QString> displayName = std::nullopt);
    // Finishes, on a database just opened on `db`, the pending link of its
    // file, then copies its link into its entry.
    void finishLinkOnOpen(const QString& path, SqliteDb& db);

    // The operations -----------------------------------------------------

    // An upload or a download of a whole database while its bytes move.
    using Transfer = DbGateJob;
    // The running transfers, oldest first.
    const QList<Transfer>& transfers() const { return m_transfers->rows(); }
    // The step limits of the uploads from now on; the publisher's own when
    // none.
    void setUploadLimits(std::optional<CloudHttpLimits> limits) { m_host.uploadLimits = limits; }
    void setUploadClock(TimerClock* clock) { m_host.uploadClock = clock; }
    // Stops a running transfer: an upload or download in flight is aborted
    // and ends without an error dialog.
    void cancelTransfer(int id);

    const QSet<QString>& downloadingNames() const { return m_downloadingNames; }
    // Normalised path keys of the files being uploaded.
    const QSet<QString>& uploadingPaths() const { return m_uploadingPaths; }

    QCoro::Task<> downloadCloudDb(QString dbName, QString localName);
    QCoro::Task<> uploadDbToCloud(DbEntry entry, bool createNew = false);
    // Writes title, link, entry copy and map for a publish result; failures
    // pass on with the long "link was not written" text.
    QCoro::Task<> completeCloudPublication(DbEntry entry, QString path, CloudSchemaPublishResult result);
    // Fails only when the server refuses; does nothing without settings.
    QCoro::Task<> renameCloudDb(QString dbName, QString displayName);
    QCoro::Task<> deleteCloudDb(QString dbName, std::optional<DbEntry> unlinkLocal = std::nullopt);
    QCoro::Task<> confirmAndUnlinkCloud(std::optional<DbEntry> entry, std::optional<QString> cloudName);
    QCoro::Task<qint64> readPendingCloudCount(QString path);
    QCoro::Task<bool> unlinkCloudFromLocal(QString path);
    QCoro::Task<> clearCloudBinding(QString path);
    QCoro::Task<std::optional<QString>> readCloudName(QString path);

signals:
    void changed();
    // A transient message for the page's snack bar.
    void message(const QString& text);
    // The upload failed: the "Cloud error" dialog shows the text.
    void uploadFailed(const QString& text);
    // A transfer began, moved, or ended.
    void transfersChanged();

private:
    struct Settings {
        QString base;
        QString apiKey;
        QString email;
        QString password;
    };
    struct SignIn {
        QString base;
        QString apiKey;
        QString token;
        QString email;  // trimmed, lower-case
    };

    QDateTime _now() const;
    void _beginBusy();
    void _endBusy();
    // Shows the failure of an operation the user started in the "Cloud
    // error" box; the call may delete this object.
    void _tellFailure(const QString& text);
    QCoro::Task<std::optional<Settings>> _readSettings();
    QCoro::Task<QString> _ensureCloudToken(Settings settings);
    QCoro::Task<> _touchCloudDeviceFromPrefs(QString apiKey, QString base, QString token);
    QCoro::Task<QList<CloudDbInfo>> _fetchCloudList(Settings settings);
    QCoro::Task<std::optional<SignIn>> _cloudAuth();
    // The "cloud/dump" request of a cloud database and the policy it is sent
    // with: the whole database may come, at its own pace.
    static CloudHttpRequest _dumpRequest(const SignIn& auth, const QString& dbName);
    // Its step limits run on the transfer clock; a server slow to begin its
    // answer is waited for (slowAnswerWait) while the user lets it.
    CloudHttpPolicy _dumpPolicy() const;
    // Writes the result's link into the file when the file is still the
    // uploaded database; false (nothing written) when it is not.
    QCoro::Task<bool> _writeCloudLink(QString path, CloudSchemaPublishResult result);
    // The file's pending link when the file is still the database that upload
    // read; a pending link of another file is cleared and none is given.
    QCoro::Task<std::optional<CloudSchemaPublishResult>> _pendingLinkOfFile(QString path);
    // A running transfer's row and the group its requests join, which its
    // Cancel stops.
    struct TransferRun {
        int id = 0;
        std::shared_ptr<CloudHttpCancelGroup> cancel;
    };
    TransferRun _beginTransfer(bool upload, const QString& title);
    // The upload of a file, step by step: an unfinished link finished, the
    // target chosen, an earlier unanswered upload looked for, the publish,
    // then the link.
    QCoro::Task<> _uploadSteps(DbEntry entry, bool createNew, TransferRun transfer);
    // The cloud name an upload of `path` publishes onto: the entry's, the
    // file's own, the unfinished link's, the map's; none makes a new one.
    QCoro::Task<std::optional<QString>> _uploadTarget(DbEntry entry, QString path,
                                                      std::optional<CloudSchemaPublishResult> unfinished);
    // The file's db_id (made when it has none), by which its link later
    // finds the same file.
    QCoro::Task<std::optional<QString>> _uploadedFileIdentity(QString path);
    // The cloud names of the account now; none without settings.
    QCoro::Task<std::optional<QStringList>> _knownCloudNames();
    // Sends the file; when the answer is lost, what the upload made is
    // looked for in the cloud (none: the page went meanwhile).
    QCoro::Task<std::optional<CloudSchemaPublishResult>> _publish(DbEntry entry, QString path,
                                                                  std::optional<QString> target, bool create,
                                                                  TransferRun transfer,
                                                                  std::optional<QStringList> knownNames,
                                                                  std::optional<QString> localDbId);
    // Keeps what an upload made as the file's pending link, no longer
    // unconfirmed, before the file is touched.
    static void _keepUploadResult(PreferenceStore& prefs, const QString& path,
                                  const CloudSchemaPublishResult& result);
    // Writes the link of a kept upload result, then reloads links and list.
    QCoro::Task<> _completeUpload(DbEntry entry, QString path, CloudSchemaPublishResult result);
    QCoro::Task<> _reloadLinksAndList();
    // The cloud database an upload of `path` whose answer never came made:
    // the new one whose copy carries the file's identity; when no copy can
    // tell, the user's choice among them; none otherwise.
    // `later`, when given, is set when the user left the choice for now.
    QCoro::Task<std::optional<CloudSchemaPublishResult>> _findUnconfirmedUpload(QString path,
                                                                                std::shared_ptr<bool> later = {});
    // The db_id in the app_meta of cloud database `dbName`'s copy; none when
    // it carries none or cannot be read.
    QCoro::Task<std::optional<QString>> _cloudCopyDbId(QString dbName);
    void _rebuildNameMapFromEntries();
    void _disableSyncOfOpenFile(const QString& path);

    Host m_host;
    int m_busyCount = 0;
    std::optional<QString> m_cloudError;
    QList<CloudDbInfo> m_cloudDbs;
    bool m_cloudListLoaded = false;
    bool m_cloudNotConnected = false;
    QTimer* m_refreshTimer = nullptr;
    int m_cloudFailureCount = 0;
    std::optional<QDateTime> m_cloudNextRefreshAt;
    std::optional<QString> m_cloudToken;
    std::optional<QDateTime> m_cloudTokenAt;
    std::optional<QString> m_cloudTokenKey;
    quint64 m_listGeneration = 0;

    int m_linksLoading = 0;
    quint64 m_linksGeneration = 0;
    // Earlier-form links the user was asked about in this gate.
    QSet<QString> m_earlierLinksAsked;
    QMap<QString, QString> m_cloudNameByPath;
    QMap<QString, QString> m_cloudUidByPath;

    QSet<QString> m_downloadingNames;
    QSet<QString> m_uploadingPaths;
    DbGateJobs* m_transfers = nullptr;
};

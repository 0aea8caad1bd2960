#pragma once

#include "application/cloud/cloud_sync_dump_download.h"
#include "application/cloud/cloud_outgoing_change.h"
#include "application/cloud/cloud_schema_change_resolution.h"
#include "application/cloud/cloud_sync_request.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class CloudFailedChanges;
class CloudSyncPageApply;
class CloudSyncService;
struct CloudConnectionConfig;

// One sync pass of a CloudSyncService and its follow-up pages: sends the
// unsent local changes with the cursor, applies the page of server changes
// it gets back, confirms what the server took, moves the cursor and stores
// the outcome (sync state and write block) in app_meta. Never raises: a
// failure ends as a stored state and the {"error": text} result; a cancelled
// pass stores nothing and gives none.
class CloudSyncPass {
public:
    using Json = nlohmann::ordered_json;

    // The maintenance state of a cloud structure change met while local
    // changes wait.
    static constexpr char kSchemaChangedMessage[] =
        "Cloud schema changed while local unsent changes exist. Resolve local changes first.";

    // The reason of the error state while received changes are kept because
    // this database refused them (CloudFailedChanges).
    static constexpr char kKeptChangesReason[] = "sync_apply_failed";

    // Outgoing changes per request; the rest go with follow-up requests.
    static constexpr qsizetype kMaxChangesPerRequest = 1000;
    // Follow-up pages one sync call takes after the first.
    static constexpr int kMaxFollowUps = 10;

    CloudSyncPass(CloudSyncService& service, int generation) : m_service(service), m_generation(generation) {}

    QCoro::Task<std::optional<Json>> run();

private:
    using Confirmation = CloudSyncRequest::Confirmation;
    // What one page sends: the changes it loaded, the part of them its
    // request carries and the rest, and the view closes it reports.
    struct PageRequest {
        QString dbName;
        qint64 cursor = 0;
        // No cloud instance is stored beside a moved cursor, or the device
        // has no server id to name its changes by: the loaded changes wait
        // in `loaded` and none is sent.
        bool holdBack = false;
        bool noDeviceId = false;
        QList<CloudOutgoingChange> loaded;
        QList<CloudOutgoingChange> outgoing;
        QList<CloudOutgoingChange> remaining;
        QStringList sentViewCloses;
    };
    // One page; `carried` are changes loaded by an earlier page of the same
    // call that did not fit its request.
    QCoro::Task<std::optional<Json>> _page(bool allowFollowUps, std::optional<QList<CloudOutgoingChange>> carried);
    QCoro::Task<std::optional<Json>> _pageOrError(bool allowFollowUps,
                                                  std::optional<QList<CloudOutgoingChange>> carried);
    // Loads what the page sends (or takes the carried changes) and splits it
    // by what one request carries.
    void _takeChanges(PageRequest& request, std::optional<QList<CloudOutgoingChange>> carried);
    // Posts a "cloud/sync" request; raises the cancelled marker when the pass
    // is cancelled meanwhile.
    QCoro::Task<Json> _postSync(const CloudConnectionConfig& config, const QString& token, Json body);
    QCoro::Task<std::optional<Json>> _accepted(Json reply, PageRequest request, const CloudConnectionConfig& config,
                                               const QString& token, bool allowFollowUps);

    // Reply checks.
    // Takes note of the view closes the server got and passes its view
    // status on while the record is still viewed.
    void _acknowledgeViews(const Json& reply, const QStringList& sentViewCloses);
    // Whether the reply comes from another cloud database than the one the
    // file was linked to (made again under its name); stores the blocked
    // state when it does.
    bool _cloudReplaced(const QString& replyUid, const std::optional<QString>& storedUid);
    // Links the file to the cloud's instance on the first reply that names
    // it; whether the reply ends the page (another instance, or a server
    // cursor behind this file's), with the blocked state stored.
    bool _linkBroken(const Json& reply, qint64 cursor, qint64 serverSeq);
    // Blocks writes for the cloud's maintenance or, when `maintenance` is
    // false, for a structure change met while local changes wait.
    void _blockForMaintenance(const Json& reply, bool maintenance);

    // Page apply.
    // Applies the page (CloudSyncPageApply), marks what the server took,
    // moves the cursor and stores the held changes and the sync state, in
    // one transaction.
    void _applyPage(CloudSyncPageApply& page, const Json& incoming, const Json& conflicts,
                       const PageRequest& request, const Confirmation& confirmation, CloudFailedChanges& failed,
                       qint64 pageLastSeq);

    // State save.
    // `waitForDeviceId`: changes wait because the device has no server id.
    void _saveOutcome(const QString& failedFirst, const Confirmation& confirmation, bool waitForDeviceId);
    // Runs the follow-up pages of a first page, or leaves a follow-up's rest
    // to the next one.
    QCoro::Task<Json> _followUps(Json reply, QList<CloudOutgoingChange> remaining, bool hasMore,
                                 bool allowFollowUps);

    QCoro::Task<std::optional<Json>> _failed(Json reply);
    // Raises the cancelled marker when the pass is cancelled meanwhile.
    QCoro::Task<CloudSyncDumpDownload> _downloadDump(const CloudConnectionConfig& config, const QString& token,
                                                     const QString& dbName);
    QCoro::Task<std::optional<Json>> _rebuildFromDump(const CloudConnectionConfig& config, const QString& token,
                                                      const QString& dbName, qint64 localSchema,
                                                      qint64 remoteSchema, qint64 serverSeq,
                                                      QList<qint64> givenUp = {});
    // The way out of a structure change met while local changes wait
    // (CloudSyncService::requestSchemaChangeResolution).
    QCoro::Task<std::optional<Json>> _resolveSchemaChange(const CloudConnectionConfig& config, const QString& token,
                                                          std::optional<qint64> deviceId, qint64 cursor,
                                                          const std::optional<QString>& storedUid,
                                                          const QString& dbName, bool keepLeaseRefused);
    // After the fitting changes went: gives up the unfit ones, with the
    // rebuild when the structures still differ.
    QCoro::Task<std::optional<Json>> _giveUpUnfit(const CloudConnectionConfig& config, const QString& token,
                                                  const QString& dbName, Json reply, qint64 cursor,
                                                  QList<qint64> unfitIds, CloudSchemaChangeResolution outcome);
    void _stayBlockedBySchemaChange(const QString& why);
    // Whether the change log holds an unsent change other than `givenUp`.
    bool _waitsBesides(const QList<qint64>& givenUp);
    Json _requestBody(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                      const std::optional<QString>& storedUid, std::optional<qint64> structureVersion,
                      const QList<CloudOutgoingChange>& outgoing, QStringList& sentViewCloses) const;
    // Throws the cancelled marker when the service was disposed or the pass
    // cancelled.
    void _checkpoint() const;
    bool _cancelled() const;
    void _log(const QString& line) const;

    CloudSyncService& m_service;
    int m_generation;
    // The newest change-log row the first page read; later rows are local
    // edits this call has not sent.
    qint64 m_loadedUpTo = 0;
    // Loaded changes a follow-up page could not carry, for the next one.
    std::optional<QList<CloudOutgoingChange>> m_carried;
};

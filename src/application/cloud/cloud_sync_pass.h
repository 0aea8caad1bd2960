#pragma once

#include "application/cloud/cloud_dump.h"
#include "application/cloud/cloud_outgoing_change.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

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
    // One page; `carried` are changes loaded by an earlier page of the same
    // call that did not fit its request.
    QCoro::Task<std::optional<Json>> _page(bool allowFollowUps, std::optional<QList<CloudOutgoingChange>> carried);
    QCoro::Task<std::optional<Json>> _pageOrError(bool allowFollowUps,
                                                  std::optional<QList<CloudOutgoingChange>> carried);
    QCoro::Task<std::optional<Json>> _accepted(Json reply, const QString& dbName, qint64 cursor, bool holdBack,
                                               const QList<CloudOutgoingChange>& loaded,
                                               const QList<CloudOutgoingChange>& outgoing,
                                               QList<CloudOutgoingChange> remaining,
                                               const QStringList& sentViewCloses,
                                               const CloudConnectionConfig& config, const QString& token,
                                               bool allowFollowUps);
    QCoro::Task<std::optional<Json>> _failed(Json reply);
    // Runs the booking check over the records the page wrote and keeps what
    // it finds for the service's takeBookingConflicts; never fails.
    void _checkBookings(const Json& incoming, const Json& conflicts);
    static Json _serverSideOfConflict(const Json& conflict, const QList<CloudOutgoingChange>& outgoing);
    // What a "cloud/dump" request gave: the dump, decoded while it arrived,
    // or the reply map of an answer that was no dump.
    struct DumpDownload {
        std::optional<CloudDump> dump;
        Json failure;
    };
    // Raises the cancelled marker when the pass is cancelled meanwhile.
    QCoro::Task<DumpDownload> _downloadDump(const CloudConnectionConfig& config, const QString& token,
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
                                                          const QString& dbName);
    // Whether the change log holds an unsent change other than `givenUp`.
    bool _waitsBesides(const QList<qint64>& givenUp);
    Json _requestBody(const QString& dbName, qint64 cursor, std::optional<qint64> deviceId,
                      const std::optional<QString>& storedUid, const QList<CloudOutgoingChange>& outgoing,
                      QStringList& sentViewCloses) const;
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

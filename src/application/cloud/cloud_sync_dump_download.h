#pragma once

#include "application/cloud/cloud_dump.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <optional>

class CloudSyncService;
struct CloudConnectionConfig;

// What a "cloud/dump" request of a sync pass gave: the dump, decoded into
// its staging file while it arrived, or the reply map of an answer that was
// no dump (a dump past the account's cap is such an answer of its own,
// "dump_too_large" with the text that says what to do).
class CloudSyncDumpDownload {
public:
    using Json = nlohmann::ordered_json;

    std::optional<CloudDump> dump;
    Json failure;

    // Downloads the dump of the cloud database `dbName` for `service`.
    // `checkpoint` is called where the pass may stop: before the request
    // goes out, after its answer and when the request fails; it raises to
    // stop the pass, and that is the only failure besides the transport's.
    static QCoro::Task<CloudSyncDumpDownload> fetch(CloudSyncService& service, const CloudConnectionConfig& config,
                                                    const QString& token, const QString& dbName,
                                                    std::function<void()> checkpoint);
};

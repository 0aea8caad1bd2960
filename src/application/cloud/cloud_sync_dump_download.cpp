#include "application/cloud/cloud_sync_dump_download.h"

#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_service.h"
#include "core/errors/app_exception.h"

#include <limits>

namespace {

// How much of a dump answer is kept for the reply of an answer that is no
// dump.
constexpr qsizetype kDumpStartBytes = 64 * 1024;

// The reply map of a dump answer the reader could not decode: as the whole
// answer reads (cloudReplyMap) when all of it was kept, else a body that is
// not JSON.
nlohmann::ordered_json undecodedDump(int status, const QByteArray& start, qint64 bodyBytes) {
    if (bodyBytes <= start.size()) return cloudReplyMap(status, start);
    return nlohmann::ordered_json{{"status", status},
                                  {"error", "invalid_json_response"},
                                  {"body", QString::fromUtf8(start).left(500).toStdString()}};
}

}  // namespace

QCoro::Task<CloudSyncDumpDownload> CloudSyncDumpDownload::fetch(CloudSyncService& service,
                                                                const CloudConnectionConfig& config,
                                                                const QString& token, const QString& dbName,
                                                                std::function<void()> checkpoint) {
    Json dumpBody = Json::object();
    dumpBody["db_name"] = dbName.toStdString();
    CloudHttpRequest request;
    request.url = CloudSyncService::apiUri(config.url, QStringLiteral("cloud/dump"));
    request.headers = service._authHeaders(config, token);
    request.body = QByteArray::fromStdString(dumpBody.dump());
    // A cancel or a dispose force-closes it like the sync request.
    request.cancelGroups = {service.m_allClients, service.m_syncClients};
    // The rows go to the reader's staging file as they arrive; only the
    // start of the answer is kept, for an answer that is no dump at all.
    // The account's storage bounds what its dump may take.
    const qint64 cap = CloudDumpReader::sizeCapOf(*service.m_options.prefs, config.url, config.email);
    auto reader = std::make_shared<CloudDumpReader>(cap);
    auto start = std::make_shared<QByteArray>();
    CloudDumpReader::readInto(reader, request, [start](const QByteArray& piece) {
        if (start->size() < kDumpStartBytes) start->append(piece.left(kDumpStartBytes - start->size()));
    });
    // The dump is never held whole: the reader's cap bounds it, not the
    // transport's.
    CloudHttpPolicy policy = service._policyFor(std::nullopt);
    policy.maxBodyBytes = std::numeric_limits<qint64>::max();
    const CloudHttpClient client(policy);
    checkpoint();
    CloudHttpReply reply;
    CloudSyncDumpDownload download;
    // A dump past the cap is an answer of its own: the structure cannot be
    // read, the way every other failed dump is handled.
    const auto tooLarge = [&download, cap] {
        download.failure = Json{{"ok", false},
                                {"error", "dump_too_large"},
                                {"message", CloudDumpTooLarge(cap).message().toStdString()}};
    };
    try {
        reply = co_await client.send(std::move(request));
    } catch (...) {
        checkpoint();
        if (!reader->tooLarge()) throw;
    }
    checkpoint();
    if (reader->tooLarge()) {
        tooLarge();
        service.debugLog(QStringLiteral("sync: dump stopped at the account's cap bytes=") + QString::number(cap));
        co_return download;
    }
    try {
        download.dump.emplace(reader->finish());
    } catch (const CloudDumpTooLarge&) {
        tooLarge();
        co_return download;
    } catch (const FormatException&) {
        download.failure = undecodedDump(reply.status, *start, reply.bodyBytes);
        co_return download;
    } catch (const nlohmann::ordered_json::exception&) {
        download.failure = undecodedDump(reply.status, *start, reply.bodyBytes);
        co_return download;
    }
    if (download.dump->head().is_object() && !download.dump->head().contains("status"))
        download.dump->setStatus(reply.status);
    co_return download;
}

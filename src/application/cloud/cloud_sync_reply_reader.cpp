/*
 * Posts a sync request and collects the reply piece by piece, under one bound for the whole body
 * and one for each JSON string in it. The HTTP client's body sink hands each piece to feed(),
 * which scans it before keeping it. Once a bound is passed, the body is dropped, later pieces are
 * refused and the transfer is aborted. finish() then raises the too-large error, or turns the
 * collected body into the reply map.
 */
#include "application/cloud/cloud_sync_reply_reader.h"

#include "application/cloud/cloud_http_cancel_group.h"
#include "application/cloud/cloud_http_client.h"
#include "application/cloud/cloud_reply_map.h"
#include "application/cloud/cloud_sync_service.h"

#include <QTimer>

#include <memory>

namespace {

// Rounds up to whole megabytes: 1 byte gives 1, and 1048577 bytes give 2.
QString cloudSyncReplyMegabytes(qint64 bytes) { return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024)); }

}  // namespace

// The base is built before m_kind and m_cap are set, so text() works from the arguments alone.
CloudSyncReplyTooLarge::CloudSyncReplyTooLarge(Kind kind, qint64 cap)
    : AppException(text(kind, cap)), m_kind(kind), m_cap(cap) {}

QString CloudSyncReplyTooLarge::text(Kind kind, qint64 cap) {
    const QString what =
        kind == Kind::whole
            ? tr("The server's sync reply is larger than this account's storage allows (%1 MB), so it was not "
                 "taken.")
                  .arg(cloudSyncReplyMegabytes(cap))
            : tr("A value in the server's sync reply is larger than %1 MB, so the reply was not taken.")
                  .arg(cloudSyncReplyMegabytes(cap));
    return what + u' ' +
           tr("Nothing was lost and the next sync asks again. If this stays, download the database again from the "
              "start page, or ask the cloud's administrator to send smaller sync pages.");
}

CloudSyncReplyReader::CloudSyncReplyReader(qint64 totalCap, qint64 valueCap)
    : m_totalCap(totalCap), m_valueCap(valueCap) {}

bool CloudSyncReplyReader::feed(const QByteArray& piece) {
    if (m_tooLarge) return false;
    // Checked before appending, so the kept body never exceeds the cap; a body of exactly the cap
    // still passes.
    if (m_body.size() + piece.size() > m_totalCap) {
        m_tooLarge = CloudSyncReplyTooLarge::Kind::whole;
        m_body.clear();
        return false;
    }
    scan(piece);
    if (m_tooLarge) {
        m_body.clear();
        return false;
    }
    m_body += piece;
    return true;
}

// The string state lives in members because a string, or even an escape pair, may be split between
// two pieces. Object keys count like values, and lengths are raw bytes: "a\"b" counts 4, the
// backslash included.
void CloudSyncReplyReader::scan(const QByteArray& piece) {
    // Only the quotes and backslashes of the JSON text matter: a string
    // runs from an unescaped quote to the next one.
    for (const char c : piece) {
        if (!m_inString) {
            if (c == '"') {
                m_inString = true;
                m_stringBytes = 0;
            }
            continue;
        }
        if (m_escaped) {
            m_escaped = false;
        } else if (c == '\\') {
            m_escaped = true;
        } else if (c == '"') {
            m_inString = false;
            continue;
        }
        if (++m_stringBytes > m_valueCap) {
            m_tooLarge = CloudSyncReplyTooLarge::Kind::value;
            return;
        }
    }
}

nlohmann::ordered_json CloudSyncReplyReader::finish(int httpStatus) const {
    // Must come before parsing, as feed() has emptied the body by then.
    if (m_tooLarge) throw CloudSyncReplyTooLarge(*m_tooLarge, *m_tooLarge == CloudSyncReplyTooLarge::Kind::whole
                                                                   ? m_totalCap
                                                                   : m_valueCap);
    return cloudReplyMap(httpStatus, m_body);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> CloudSyncReplyReader::post(
    CloudSyncService& service, QUrl url, QList<QPair<QByteArray, QByteArray>> headers, nlohmann::ordered_json body,
    qint64 totalCap) {
    auto reader = std::make_shared<CloudSyncReplyReader>(totalCap);
    CloudHttpRequest request;
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = QByteArray::fromStdString(body.dump());
    // Past a bound the transfer stops; the abort waits for the event loop,
    // as the reply's own signal is running when the sink is called.
    auto stop = std::make_shared<CloudHttpCancelGroup>();
    request.cancelGroups.append(stop);
    request.bodySink = [reader, stop](const QByteArray& piece) {
        if (!reader->feed(piece)) QTimer::singleShot(0, [stop] { stop->abortAll(); });
    };
    std::optional<CloudHttpReply> reply;
    try {
        reply = co_await service.send(std::move(request));
    } catch (...) {
        // The stop of a passed bound ends the transfer as cancelled.
        if (!reader->tooLarge()) throw;
        // Always throws here, so the caller sees the too-large error instead of the cancellation.
        reader->finish(0);
    }
    if (!reply) co_return std::nullopt;
    // Also raises the too-large error when the transfer completed before the queued abort ran.
    co_return reader->finish(reply->status);
}

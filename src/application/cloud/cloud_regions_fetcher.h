#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QList>
#include <QUrl>

#include <chrono>

// Fetches one cloud region document: a plain GET without any header through
// the cloud transport (CloudHttpClient). The request may take `connect`
// until it is sent, then `step` for the response head and `step` between
// pieces of the body. Fails with TimeoutException when a step runs over,
// HttpException for a network failure, a body over `maxBodyBytes` ("Server
// response too large") or a status outside 2xx ("cloud regions bootstrap
// failed"), FormatException for malformed UTF-8, invalid JSON or a value that
// is not an object.
struct CloudRegionsFetchLimits {
    std::chrono::milliseconds connect{4000};
    std::chrono::milliseconds step{5000};
    qint64 maxBodyBytes = 1024 * 1024;
};

class CloudRegionsFetcher {
public:
    using Limits = CloudRegionsFetchLimits;

    explicit CloudRegionsFetcher(Limits limits = {}) : m_limits(limits) {}

    // The build's three document addresses, in the order they are tried.
    static QList<QUrl> buildDocumentUrls();

    QCoro::Task<nlohmann::ordered_json> fetch(QUrl url) const;

private:
    Limits m_limits;
};

#include "application/cloud/cloud_offline_reason.h"

#include "application/cloud/cloud_network_exception.h"
#include "core/errors/app_exception.h"

namespace {

// The texts that mark a failure as offline, and the reason each gives; the
// first that the lower-case text form holds wins. Texts without a reason of
// their own give "offline_network".
struct CloudOfflineMark {
    const char* text;
    const char* reason;
};
constexpr CloudOfflineMark kCloudOfflineMarks[] = {
    {"failed host lookup", "offline_dns"},
    {"nodename nor servname", "offline_dns"},
    {"timed out", "offline_timeout"},
    {"timeoutexception", "offline_timeout"},
    {"connection refused", "offline_refused"},
    {"bad file descriptor", "offline_network"},
    {"network is unreachable", "offline_network"},
};

const char* cloudOfflineMarkIn(const QString& lowerText) {
    for (const CloudOfflineMark& mark : kCloudOfflineMarks)
        if (lowerText.contains(QLatin1String(mark.text))) return mark.reason;
    return nullptr;
}

// The reason the transport's network error itself gives, when it names one.
const char* cloudOfflineNetworkReason(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::HostNotFoundError: return "offline_dns";
    case QNetworkReply::ConnectionRefusedError: return "offline_refused";
    case QNetworkReply::TimeoutError: return "offline_timeout";
    default: return nullptr;
    }
}

}  // namespace

QString CloudOfflineReason::textOf(const std::exception& failure) {
    if (const auto* app = dynamic_cast<const AppException*>(&failure)) return app->toString();
    return QString::fromUtf8(failure.what());
}

bool CloudOfflineReason::looksLikeOffline(const std::exception& failure) {
    if (dynamic_cast<const TimeoutException*>(&failure) || dynamic_cast<const HttpException*>(&failure)) return true;
    return cloudOfflineMarkIn(textOf(failure).toLower()) != nullptr;
}

QString CloudOfflineReason::reason(const std::exception& failure) {
    if (dynamic_cast<const TimeoutException*>(&failure)) return QStringLiteral("offline_timeout");
    if (const auto* network = dynamic_cast<const CloudNetworkException*>(&failure))
        if (const char* named = cloudOfflineNetworkReason(network->networkError())) return QLatin1String(named);
    if (const char* marked = cloudOfflineMarkIn(textOf(failure).toLower())) return QLatin1String(marked);
    return QStringLiteral("offline_network");
}

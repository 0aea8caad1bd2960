/*
 * Turns the raw bytes of an HTTP answer into JSON for two kinds of caller. Both functions check
 * the encoding before they parse. The first folds whatever it finds into a map and leaves it to
 * the caller to judge the status; the second turns a status outside 200 to 299 into an exception.
 */
#include "application/cloud/cloud_reply_map.h"

#include "application/cloud/account_authentication_exception.h"
#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kReplyMapBodyChars = 500;

// The body as text; a body that is not valid UTF-8 is a FormatException.
QString replyMapStrictText(const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(body);
    if (decoder.hasError()) throw FormatException(QStringLiteral("Server response is not valid UTF-8"));
    return text;
}

}  // namespace

Json cloudReplyMap(int httpStatus, const QByteArray& body) {
    const QString text = replyMapStrictText(body);
    if (text.isEmpty()) return Json{{"status", httpStatus}};

    Json parsed = BoundedJson::parse(body);
    if (parsed.is_discarded()) {
        return Json{{"status", httpStatus},
                    {"error", "invalid_json_response"},
                    {"body", text.left(kReplyMapBodyChars).toStdString()}};
    }
    if (parsed.is_object()) {
        // {"ok":true} received with HTTP 200 becomes {"ok":true,"status":200}; a `status` inside
        // the body wins over the HTTP one.
        if (!parsed.contains("status")) parsed["status"] = httpStatus;
        return parsed;
    }
    return Json{{"status", httpStatus}, {"data", std::move(parsed)}};
}

std::optional<Json> cloudAccountReply(int httpStatus, const QByteArray& body) {
    std::optional<Json> reply;
    if (!replyMapStrictText(body).isEmpty()) {
        Json parsed = BoundedJson::parse(body);
        if (parsed.is_discarded()) throw FormatException(QStringLiteral("Server response is not valid JSON"));
        if (parsed.is_object()) reply = std::move(parsed);
    }
    // The status is looked at after the body, so a 401 whose body is not JSON ends as a
    // FormatException above and never reaches this line.
    if (httpStatus == 401 || httpStatus == 403) throw AccountAuthenticationException();
    if (httpStatus < 200 || httpStatus > 299) throw HttpException(QLatin1String(kAccountServiceUnavailable));
    return reply;
}

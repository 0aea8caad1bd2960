#include "application/cloud/cloud_reply_map.h"

#include "core/errors/app_exception.h"

#include <QStringDecoder>

using Json = nlohmann::ordered_json;

namespace {

constexpr qsizetype kReplyMapBodyChars = 500;

}  // namespace

Json cloudReplyMap(int httpStatus, const QByteArray& body) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError()) throw FormatException(QStringLiteral("Server response is not valid UTF-8"));
    if (text.isEmpty()) return Json{{"status", httpStatus}};

    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded()) {
        return Json{{"status", httpStatus},
                    {"error", "invalid_json_response"},
                    {"body", text.left(kReplyMapBodyChars).toStdString()}};
    }
    if (parsed.is_object()) {
        if (!parsed.contains("status")) parsed["status"] = httpStatus;
        return parsed;
    }
    return Json{{"status", httpStatus}, {"data", std::move(parsed)}};
}

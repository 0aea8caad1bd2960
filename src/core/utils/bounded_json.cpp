/*
 * Decodes JSON only after a flat scan has shown that its nesting stays within a limit. Every
 * decoding function here runs that scan before handing the bytes to nlohmann's parser or Qt's
 * reader. Refusals come back as a discarded value, an empty optional or a message, not as
 * exceptions.
 */
#include "core/utils/bounded_json.h"

#include <QJsonDocument>

bool BoundedJson::nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    // Scanning bytes suits UTF-8, as multi-byte characters contain no ASCII bytes. Within a
    // string, a backslash skips the next byte, so an escaped quote does not end it.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[1]]" passes and "[[[1]]]" stops at the third bracket.
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

BoundedJson::Json BoundedJson::parse(std::string_view utf8, int maxDepth) {
    // The scan comes first: the parse below must never meet a deep value.
    if (nestsDeeperThan(utf8, maxDepth)) return Json(Json::value_t::discarded);
    return Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
}

BoundedJson::Json BoundedJson::parse(QByteArrayView utf8, int maxDepth) {
    return parse(std::string_view(utf8.data(), size_t(utf8.size())), maxDepth);
}

BoundedJson::Json BoundedJson::parseText(const QString& text, int maxDepth) {
    // The temporary UTF-8 array lives until parse() returns, which outlasts the view on it.
    return parse(QByteArrayView(text.toUtf8()), maxDepth);
}

QString BoundedJson::refusal(QByteArrayView utf8, int maxDepth) {
    const std::string_view text(utf8.data(), size_t(utf8.size()));
    if (nestsDeeperThan(text, maxDepth))
        return QStringLiteral("JSON nested deeper than %1 levels").arg(maxDepth);
    // Within the limit the parser is safe to run for its own message.
    try {
        // Unlike parse(), this call lets the parser throw, because the exception carries the
        // message.
        [[maybe_unused]] const Json parsed = Json::parse(text.begin(), text.end());
    } catch (const Json::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

std::optional<QJsonObject> BoundedJson::parseQtObject(QByteArrayView utf8, int maxDepth) {
    if (nestsDeeperThan(std::string_view(utf8.data(), size_t(utf8.size())), maxDepth)) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

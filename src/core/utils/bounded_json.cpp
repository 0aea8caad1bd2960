#include "core/utils/bounded_json.h"

bool BoundedJson::nestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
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
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

BoundedJson::Json BoundedJson::parse(std::string_view utf8) {
    if (nestsDeeperThan(utf8, kMaxDepth)) return Json(Json::value_t::discarded);
    return Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
}

BoundedJson::Json BoundedJson::parse(QByteArrayView utf8) {
    return parse(std::string_view(utf8.data(), size_t(utf8.size())));
}

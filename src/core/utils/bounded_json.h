#pragma once

#include <nlohmann/json.hpp>

#include <QByteArrayView>

#include <string_view>

// The one way in for JSON that comes from outside the program: cloud and
// catalog replies, dump rows, template packages and the texts inside them,
// region documents and the update feed. A document nested deeper than
// kMaxDepth is refused as malformed before any tree exists, so no copy,
// comparison or dump of a decoded value can exhaust the stack later on.
class BoundedJson {
public:
    using Json = nlohmann::ordered_json;

    // Far above the deepest format read (a metadata text of MetaJson's 64
    // levels carried inside a reply or package adds fewer than ten).
    static constexpr int kMaxDepth = 100;

    // The decoded document, or a discarded value (is_discarded()) when the
    // bytes are not JSON or nest deeper than kMaxDepth.
    static Json parse(QByteArrayView utf8);
    static Json parse(std::string_view utf8);

    // Whether arrays and objects, counted outside strings, nest deeper than
    // `limit`: a scan with no tree and no recursion.
    static bool nestsDeeperThan(std::string_view text, int limit);

    // The nesting of a SAX reading: enter() at the start of each array or
    // object, leave() at its end. enter() answers false once the depth goes
    // beyond kMaxDepth, and the reading must then stop.
    class DepthGuard {
    public:
        bool enter() { return ++m_depth <= kMaxDepth; }
        void leave() { --m_depth; }
        int depth() const { return m_depth; }

    private:
        int m_depth = 0;
    };
};

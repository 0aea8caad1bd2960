#pragma once

#include <nlohmann/json.hpp>

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <string_view>

// The one way in for every JSON text the program reads: cloud and catalog
// replies, dump rows, template packages and the texts inside them, region
// documents, the update feed, preferences, and every text kept in a
// database file (the change log, the kept cloud changes, metadata columns,
// stored actions). A document nested deeper than its limit is refused as
// malformed before any tree exists: the parser itself copies a nested value
// when an object grows behind it, and a copy, comparison or dump of a
// decoded value recurses, so none of them may ever see one. No other code
// calls a JSON parser (tests/layers/check_json_way_in.sh keeps it so).
class BoundedJson {
public:
    using Json = nlohmann::ordered_json;

    // Far above the deepest format read (a metadata text of MetaJson's 64
    // levels carried inside a reply or package adds fewer than ten).
    static constexpr int kMaxDepth = 100;

    // The decoded document, or a discarded value (is_discarded()) when the
    // bytes are not JSON or nest deeper than `maxDepth`.
    static Json parse(QByteArrayView utf8, int maxDepth = kMaxDepth);
    static Json parse(std::string_view utf8, int maxDepth = kMaxDepth);
    // The same for a text held as a QString (a preference, a column value,
    // a code typed in an editor), read as its UTF-8.
    static Json parseText(const QString& text, int maxDepth = kMaxDepth);

    // A JSON object read with Qt's reader, for code that keeps its values as
    // Qt's JSON; none when the bytes are not a JSON object or nest deeper
    // than `maxDepth`.
    static std::optional<QJsonObject> parseQtObject(QByteArrayView utf8, int maxDepth = kMaxDepth);

    // Why the bytes do not decode: the parser's own message for text that is
    // not JSON, or the nesting limit; empty when they decode.
    static QString refusal(QByteArrayView utf8, int maxDepth = kMaxDepth);

    // Whether arrays and objects, counted outside strings, nest deeper than
    // `limit`: a scan with no tree and no recursion.
    static bool nestsDeeperThan(std::string_view text, int limit);

    // A SAX reading of the input [first, last) into `handler`, which must
    // hold a DepthGuard and stop when its enter() answers false. The parser
    // keeps no tree of its own; the handler decides what is held.
    template <typename Input, typename Handler>
    static bool saxParse(Input first, Input last, Handler* handler) {
        return Json::sax_parse(std::move(first), std::move(last), handler);
    }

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

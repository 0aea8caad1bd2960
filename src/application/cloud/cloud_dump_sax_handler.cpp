/*
 * Runs a state machine over the events of a JSON parser: m_level says what the next event means,
 * and the end of a container brings back the level its start had left. Row values are encoded into
 * m_rowValues as they arrive and go to the CloudDumpRows when the row's object closes, while kept
 * members grow in m_tree and move into m_head once complete. Charges for kept members are made
 * before the value is stored, so an oversized reply throws from inside an event. A false answer
 * comes only from stopEarly(); malformed input ends in an exception instead.
 */
#include "application/cloud/cloud_dump_sax_handler.h"

#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

bool isDumpRowSection(const std::string& key) { return key == "meta" || key == "data"; }

// The reply's members besides the rows that are read as arrays or objects.
// Any other array or object member is skipped unread.
bool isKeptContainer(const std::string& key) {
    return key == "schema" || key == "manifest" || key == "validation" || key == "error" || key == "errors";
}

// A member's name as a refusal quotes it: a long one only by its start.
QString quotedName(const std::string& name) {
    // The cut is made in bytes, so a multi-byte character split at byte 64 shows as a replacement
    // character.
    constexpr std::size_t kShown = 64;
    const QString shown = QString::fromUtf8(name.data(), qsizetype(std::min(name.size(), kShown)));
    return QLatin1Char('"') + shown + (name.size() > kShown ? QStringLiteral("…\"") : QStringLiteral("\""));
}

constexpr qsizetype kMegabyte = 1024 * 1024;

}  // namespace

qsizetype CloudDumpSaxHandler::capOf(const std::string& name) {
    return name == "schema" || name == "manifest" ? kMaxTablesMemberBytes : kMaxHeadMemberBytes;
}

// A string of 100 bytes costs 164, while a number, a flag, null or an empty container costs the
// bare 64, so a long list of tiny values still runs into the cap.
qsizetype CloudDumpSaxHandler::chargeOf(const Json& value) {
    if (value.is_string()) return kHeadNodeCharge + qsizetype(value.get_ref<const std::string&>().size());
    if (value.is_binary()) return kHeadNodeCharge + qsizetype(value.get_binary().size());
    return kHeadNodeCharge;
}

// Both totals rise before the caps are tested. m_memberCharge starts again at each member of the
// reply but m_headCharge never falls, so a member sent twice is charged twice to the head although
// the second replaces the first.
void CloudDumpSaxHandler::charge(qsizetype bytes) {
    m_memberCharge += bytes;
    m_headCharge += bytes;
    const qsizetype cap = capOf(m_replyKey);
    if (m_memberCharge > cap)
        throw FormatException(QStringLiteral("Invalid dump reply: the member %1 is larger than %2 MB")
                                  .arg(quotedName(m_replyKey))
                                  .arg(cap / kMegabyte));
    if (m_headCharge > kMaxHeadBytes)
        throw FormatException(QStringLiteral("Invalid dump reply: its members besides the rows are larger than %1 MB")
                                  .arg(kMaxHeadBytes / kMegabyte));
}

// Takes the scalars that the typed events have not settled themselves. At the nested level these
// are strings, floats and binary values, which dump() turns back into JSON text with its quotes
// and escapes.
bool CloudDumpSaxHandler::scalar(Json value) {
    switch (m_level) {
    case Level::nested:
        nestedScalar(value.dump());
        break;
    case Level::reply:
        // A scalar `meta` or `data` is neither charged nor kept, so the head never holds a member
        // of either name.
        if (!isDumpRowSection(m_replyKey)) {
            charge(chargeOf(value));
            m_head[m_replyKey] = std::move(value);
        }
        break;
    case Level::building:
        treeValue(std::move(value));
        break;
    case Level::top:
    case Level::section:
    case Level::rows:
    case Level::row:
    case Level::skipping:
        break;
    }
    return true;
}

// The container that starts the skip counts as the first open one. For {"x":[1]} m_skipDepth goes
// 1, 2, 1, 0, and the last step in endContainer() restores the level held before.
bool CloudDumpSaxHandler::beginSkip() {
    m_skipResume = m_level;
    m_level = Level::skipping;
    m_skipDepth = 1;
    return true;
}

bool CloudDumpSaxHandler::endContainer() {
    if (--m_skipDepth == 0) m_level = m_skipResume;
    return true;
}

void CloudDumpSaxHandler::rowValue(const SqlValue& value) { CloudDumpRows::encodeValue(m_rowValues, value); }

// Keys and values are paired by position alone. That works because each key adds exactly one
// encoded value: a scalar directly, a nested array or object as one text.
void CloudDumpSaxHandler::endRow() {
    if (m_keys.empty()) return;
    // The comparison covers the order too: after a row with keys a, b, a row with keys b, a looks
    // up its column set anew. The index is -1 until the first row.
    if (m_lastColumnSet < 0 || m_keys != m_lastKeys) {
        QStringList columns;
        columns.reserve(qsizetype(m_keys.size()));
        for (const std::string& k : m_keys) columns.append(QString::fromUtf8(k.data(), qsizetype(k.size())));
        m_lastColumnSet = m_rows.columnSetId(columns);
        m_lastKeys = m_keys;
    }
    m_rows.appendEncoded(m_section, m_table, m_lastColumnSet, m_rowValues);
}

bool CloudDumpSaxHandler::null() {
    if (m_level == Level::row) {
        CloudDumpRows::encodeNull(m_rowValues);
        return true;
    }
    if (m_level == Level::nested) return nestedScalar("null");
    return scalar(nullptr);
}

bool CloudDumpSaxHandler::boolean(bool value) {
    if (m_level == Level::row) {
        // A row's encoding has no boolean kind, so true is stored as 1 and false as 0.
        CloudDumpRows::encodeInteger(m_rowValues, value ? 1 : 0);
        return true;
    }
    if (m_level == Level::nested) return nestedScalar(value ? "true" : "false");
    return scalar(value);
}

bool CloudDumpSaxHandler::number_integer(Json::number_integer_t value) {
    if (m_level == Level::row) {
        CloudDumpRows::encodeInteger(m_rowValues, qint64(value));
        return true;
    }
    if (m_level == Level::nested) return nestedScalar(std::to_string(value));
    return scalar(value);
}

bool CloudDumpSaxHandler::number_unsigned(Json::number_unsigned_t value) {
    if (m_level == Level::row) {
        // A row's integer is signed with 64 bits. 9223372036854775807 still fits;
        // 9223372036854775808 is stored as a double, and numbers in that range may lose their last
        // digits.
        if (value <= Json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            CloudDumpRows::encodeInteger(m_rowValues, qint64(value));
        else
            CloudDumpRows::encodeReal(m_rowValues, double(value));
        return true;
    }
    if (m_level == Level::nested) return nestedScalar(std::to_string(value));
    return scalar(value);
}

// The number's source text is not used: inside a nested value 1.50 comes back from dump() as 1.5.
bool CloudDumpSaxHandler::number_float(Json::number_float_t value, const std::string&) {
    if (m_level == Level::row) {
        CloudDumpRows::encodeReal(m_rowValues, double(value));
        return true;
    }
    return scalar(value);
}

bool CloudDumpSaxHandler::string(std::string& value) {
    if (m_level == Level::row) {
        CloudDumpRows::encodeText(m_rowValues, value.data(), qsizetype(value.size()));
        return true;
    }
    return scalar(std::move(value));
}

bool CloudDumpSaxHandler::binary(Json::binary_t& value) {
    if (m_level == Level::row) {
        rowValue(QByteArray(reinterpret_cast<const char*>(value.data()), qsizetype(value.size())));
        return true;
    }
    return scalar(Json::binary(value));
}

// Leaves the root alone on m_treeStack; endTree() sees from the emptied stack that the member is
// complete.
bool CloudDumpSaxHandler::beginTree(Json container) {
    charge(kHeadNodeCharge);
    m_tree = std::move(container);
    m_treeStack.assign(1, &m_tree);
    m_resume = m_level;
    m_level = Level::building;
    return true;
}

// A key repeated in one object keeps its last value, though both values are charged.
void CloudDumpSaxHandler::treeValue(Json value) {
    charge(chargeOf(value));
    Json& parent = *m_treeStack.back();
    if (parent.is_array())
        parent.push_back(std::move(value));
    else
        parent[m_treeKey] = std::move(value);
}

bool CloudDumpSaxHandler::endTree() {
    m_treeStack.pop_back();
    if (!m_treeStack.empty()) return true;
    m_level = m_resume;
    m_head[m_replyKey] = std::move(m_tree);
    m_tree = Json();
    return true;
}

bool CloudDumpSaxHandler::beginNested(char open) {
    // nestedText() measures the value's length from this position, and endNested() needs it to
    // close the text.
    m_nestedAt = CloudDumpRows::beginText(m_rowValues);
    m_nestedObjects.assign(1, open == '{');
    m_nestedFirst = true;
    m_rowValues.append(open);
    m_level = Level::nested;
    return true;
}

// For [1,{"a":2},3] the 1 gets no comma, the brace gets one, and so does the 3, because
// endNested() clears m_nestedFirst when the inner object closes.
void CloudDumpSaxHandler::nestedSeparator() {
    // In an object the key has placed the separator already.
    if (m_nestedObjects.back()) return;
    if (!m_nestedFirst) m_rowValues.append(',');
    m_nestedFirst = false;
}

bool CloudDumpSaxHandler::nestedOpen(char open) {
    nestedSeparator();
    nestedText(std::string(1, open));
    m_nestedObjects.push_back(open == '{');
    m_nestedFirst = true;
    return true;
}

bool CloudDumpSaxHandler::nestedScalar(const std::string& text) {
    nestedSeparator();
    nestedText(text);
    return true;
}

// The check follows the append, so the token that passes the limit is already in the buffer when
// the reply is refused.
void CloudDumpSaxHandler::nestedText(const std::string& text) {
    m_rowValues.append(text.data(), qsizetype(text.size()));
    if (m_rowValues.size() - m_nestedAt > kMaxNestedRowValueBytes)
        throw FormatException(QStringLiteral("Invalid dump reply: a value nested in a row of \"%1\" is longer than "
                                             "%2 MB")
                                  .arg(m_table)
                                  .arg(kMaxNestedRowValueBytes / (1024 * 1024)));
}

bool CloudDumpSaxHandler::endNested(char close) {
    m_rowValues.append(close);
    m_nestedObjects.pop_back();
    // A container that ends is never empty afterwards for its parent.
    m_nestedFirst = false;
    // Only the outermost bracket closes the text and returns to the row; an inner one hands back
    // to its parent container.
    if (!m_nestedObjects.empty()) return true;
    CloudDumpRows::endText(m_rowValues, m_nestedAt);
    m_level = Level::row;
    return true;
}

// Both start events call this before they look at m_level, so skipped containers count as well.
// Each end event leaves again, which keeps the count equal to the containers open.
void CloudDumpSaxHandler::enterContainer() {
    if (!m_depth.enter())
        throw FormatException(QStringLiteral("Invalid dump reply: nested deeper than %1 levels")
                                  .arg(BoundedJson::kMaxDepth));
}

bool CloudDumpSaxHandler::start_object(std::size_t) {
    enterContainer();
    switch (m_level) {
    case Level::top:
        m_level = Level::reply;
        return true;
    case Level::reply:
        if (isDumpRowSection(m_replyKey)) {
            m_section = m_replyKey == "meta" ? CloudDumpRows::Section::meta : CloudDumpRows::Section::data;
            m_level = Level::section;
            return true;
        }
        return isKeptContainer(m_replyKey) ? beginTree(Json::object()) : beginSkip();
    case Level::section:
        return beginSkip();
    case Level::rows:
        m_keys.clear();
        m_rowValues.clear();
        m_level = Level::row;
        return true;
    case Level::row:
        return beginNested('{');
    case Level::nested:
        return nestedOpen('{');
    case Level::building: {
        Json& parent = *m_treeStack.back();
        treeValue(Json::object());
        // The new child is addressed where it lies inside its parent. The pointer stays valid
        // because the parent gains no further child, and so cannot move its elements, until this
        // one has ended and been popped.
        m_treeStack.push_back(parent.is_array() ? &parent.back() : &parent[m_treeKey]);
        return true;
    }
    case Level::skipping:
        ++m_skipDepth;
        return true;
    }
    return true;
}

bool CloudDumpSaxHandler::start_array(std::size_t) {
    enterContainer();
    switch (m_level) {
    case Level::top:
        // A reply that is an array is passed over whole, which leaves the head an empty object.
        return beginSkip();
    case Level::reply:
        return isKeptContainer(m_replyKey) ? beginTree(Json::array()) : beginSkip();
    case Level::section:
        m_level = Level::rows;
        return true;
    case Level::rows:
        return beginSkip();
    case Level::row:
        return beginNested('[');
    case Level::nested:
        return nestedOpen('[');
    case Level::building: {
        Json& parent = *m_treeStack.back();
        treeValue(Json::array());
        m_treeStack.push_back(parent.is_array() ? &parent.back() : &parent[m_treeKey]);
        return true;
    }
    case Level::skipping:
        ++m_skipDepth;
        return true;
    }
    return true;
}

bool CloudDumpSaxHandler::key(std::string& key) {
    switch (m_level) {
    case Level::reply:
        m_replyKey = std::move(key);
        m_memberCharge = 0;
        break;
    case Level::section:
        m_table = QString::fromUtf8(key.data(), qsizetype(key.size()));
        break;
    case Level::row:
        m_keys.push_back(std::move(key));
        break;
    case Level::building:
        // A key pays for a node of its own besides the one its value pays in treeValue(): the
        // member "id":5 costs 66 for the key and 64 for the value.
        charge(kHeadNodeCharge + qsizetype(key.size()));
        m_treeKey = std::move(key);
        break;
    case Level::nested:
        if (!m_nestedFirst) m_rowValues.append(',');
        m_nestedFirst = false;
        // Dumping the key as a JSON string escapes quotes and control characters in it, so the
        // stored text can be parsed again.
        nestedText(Json(std::move(key)).dump() + ':');
        break;
    case Level::top:
    case Level::rows:
    case Level::skipping:
        break;
    }
    return true;
}

bool CloudDumpSaxHandler::end_object() {
    m_depth.leave();
    switch (m_level) {
    case Level::reply:
        m_level = Level::top;
        return true;
    case Level::section:
        m_level = Level::reply;
        // Reached with a table to stop after only when `meta` ended without it; otherwise
        // end_array() has stopped the parser already.
        if (m_section == CloudDumpRows::Section::meta && !m_stopAfterMetaTable.isEmpty()) return stopEarly();
        return true;
    case Level::row:
        endRow();
        m_level = Level::rows;
        return true;
    case Level::building:
        return endTree();
    case Level::nested:
        return endNested('}');
    case Level::skipping:
        return endContainer();
    case Level::top:
    case Level::rows:
        return true;
    }
    return true;
}

bool CloudDumpSaxHandler::end_array() {
    m_depth.leave();
    switch (m_level) {
    case Level::rows:
        m_level = Level::section;
        // The section is tested too, so a table of the same name in `data` does not end the
        // reading.
        if (m_section == CloudDumpRows::Section::meta && !m_stopAfterMetaTable.isEmpty() &&
            m_table == m_stopAfterMetaTable)
            return stopEarly();
        return true;
    case Level::building:
        return endTree();
    case Level::nested:
        return endNested(']');
    case Level::skipping:
        return endContainer();
    default:
        return true;
    }
}

bool CloudDumpSaxHandler::stopEarly() {
    m_stoppedEarly = true;
    return false;
}

// Throws rather than answering false, which lets a caller tell malformed input from an early stop.
bool CloudDumpSaxHandler::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    throw FormatException(QStringLiteral("Invalid dump reply: ") + QString::fromUtf8(error.what()));
}

#pragma once

#include "application/cloud/cloud_dump_rows.h"
#include "core/utils/bounded_json.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The SAX events of one `cloud/dump` reply turned into the dump's two
// halves: rows of the objects `meta` and `data` (table name -> list of row
// objects) go to a CloudDumpRows as each row ends; the reply's scalar
// members and its `schema`, `manifest`, `validation`, `error` and `errors`
// are built in `head`. What the importers would skip is passed over without
// being built: any other array or object member, a section or table entry of
// another form, a row that is not an object or has no keys. A value nested
// inside a row is kept as its JSON text, written into the row as it is read
// (no tree of it is built); one whose text passes kMaxNestedRowValueBytes is
// refused (FormatException) at that point. A reply nested deeper than
// BoundedJson::kMaxDepth is refused (FormatException) at the first array or
// object beyond it, before anything is built from it.
//
// Every member built in `head` has a cap of its own (capOf), and the head as
// a whole one more (kMaxHeadBytes): each value and key is charged as it is
// built, its text and a fixed part for its node in the tree
// (kHeadNodeCharge), and a member that passes its cap is refused
// (FormatException naming it) at that value, before more of it is built.
// The rows are bounded as rows (the reader's cap), not by these.
class CloudDumpSaxHandler {
public:
    using Json = nlohmann::ordered_json;

    // The longest JSON text of one value nested in a row.
    static constexpr qsizetype kMaxNestedRowValueBytes = 16 * 1024 * 1024;

    // What a value or key built in the head is charged besides its text:
    // about what its node takes in the tree.
    static constexpr qsizetype kHeadNodeCharge = 64;
    // The cap of `schema` and `manifest`, which list every table and
    // column: some hundred thousand columns.
    static constexpr qsizetype kMaxTablesMemberBytes = 32 * 1024 * 1024;
    // The cap of every other member: `validation`, `error`, `errors` and
    // the scalar members (numbers, identifiers, texts).
    static constexpr qsizetype kMaxHeadMemberBytes = 1024 * 1024;
    // The cap of all members besides the rows together.
    static constexpr qsizetype kMaxHeadBytes = 2 * kMaxTablesMemberBytes + 8 * kMaxHeadMemberBytes;
    // The cap of the reply's member `name`.
    static qsizetype capOf(const std::string& name);

    explicit CloudDumpSaxHandler(CloudDumpRows& rows) : m_rows(rows) {}

    Json& head() { return m_head; }

    // Ends the reading (the handler answers false) once the rows of `table`
    // in `meta` have been read, or `meta` has ended without them: what a
    // caller needs of a large dump may all come before its record rows.
    void stopAfterMetaTable(QString table) { m_stopAfterMetaTable = std::move(table); }
    bool stoppedEarly() const { return m_stoppedEarly; }

    bool null();
    bool boolean(bool value);
    bool number_integer(Json::number_integer_t value);
    bool number_unsigned(Json::number_unsigned_t value);
    bool number_float(Json::number_float_t value, const std::string& text);
    bool string(std::string& value);
    bool binary(Json::binary_t& value);
    bool start_object(std::size_t size);
    bool key(std::string& key);
    bool end_object();
    bool start_array(std::size_t size);
    bool end_array();
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error);

private:
    // Where the parser stands.
    enum class Level {
        top,        // before the reply object
        reply,      // among the reply's members
        section,    // among the tables of `meta` or `data`
        rows,       // inside a table's list of rows
        row,        // among the members of one row
        building,   // inside a value built as a JSON tree
        nested,     // inside a value of a row, written as its JSON text
        skipping,   // inside a value passed over unread
    };

    // Counts one more level of nesting; beyond the limit the reading stops.
    void enterContainer();
    bool scalar(Json value);
    bool beginTree(Json container);
    // The text of a value nested in a row: its start, each token, its end.
    bool beginNested(char open);
    void nestedSeparator();
    // An array or object opened inside a nested value.
    bool nestedOpen(char open);
    // A scalar of a nested value as its JSON text.
    bool nestedScalar(const std::string& text);
    void nestedText(const std::string& text);
    bool endNested(char close);
    // Passes over the array or object just started, and what it holds.
    bool beginSkip();
    bool endContainer();
    bool endTree();
    void treeValue(Json value);
    void rowValue(const SqlValue& value);
    void endRow();

    // Marks the early end and answers false, which stops the parser.
    bool stopEarly();

    // Charges `bytes` to the member being built and to the head; refuses the
    // reply past either cap.
    void charge(qsizetype bytes);
    // The charge of a value: its node, and its text when it holds one.
    static qsizetype chargeOf(const Json& value);

    CloudDumpRows& m_rows;
    Json m_head = Json::object();
    QString m_stopAfterMetaTable;
    bool m_stoppedEarly = false;
    Level m_level = Level::top;
    BoundedJson::DepthGuard m_depth;

    std::string m_replyKey;
    // What the member being built, and the whole head, were charged.
    qsizetype m_memberCharge = 0;
    qsizetype m_headCharge = 0;
    CloudDumpRows::Section m_section = CloudDumpRows::Section::meta;
    QString m_table;
    // The row being read: its keys and its values, encoded as they come.
    std::vector<std::string> m_keys;
    QByteArray m_rowValues;
    // Rows of a table mostly share their keys: the column set of the last
    // row is reused while the keys stay the same.
    std::vector<std::string> m_lastKeys;
    int m_lastColumnSet = -1;

    // The tree being built and the level to return to afterwards.
    Json m_tree;
    std::vector<Json*> m_treeStack;
    std::string m_treeKey;
    Level m_resume = Level::reply;
    // The open containers of a nested row value (true: an object), whether
    // the next member is the first of its container, and where the value's
    // text begins in the row's encoding.
    std::vector<bool> m_nestedObjects;
    bool m_nestedFirst = true;
    qsizetype m_nestedAt = 0;
    // The containers open in a skipped value, and the level after it.
    int m_skipDepth = 0;
    Level m_skipResume = Level::reply;
};

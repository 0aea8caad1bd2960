#include "application/cloud/cloud_dump_reader.h"
#include "application/cloud/cloud_dump_sax_handler.h"
#include "core/errors/app_exception.h"
#include "support/resident_peak.h"

#include <gtest/gtest.h>

#include <functional>

// The members of a dump reply besides its rows are built as trees in the
// dump's head; each has a cap of its own. A member past its cap is refused,
// with the member named, while it is read: each reply below ends in the
// middle of its large member, so a reader that built the member first
// would meet the end of the input instead and report that.

namespace {

constexpr qsizetype kMb = 1024 * 1024;

// `open` followed by `item` (separated by commas) until the text passes
// `bytes`, then cut off: the member never ends.
QByteArray endlessMember(const QByteArray& open, const QByteArray& item, qsizetype bytes) {
    QByteArray body = open;
    body.reserve(bytes + item.size() + open.size() + 1);
    for (bool first = true; body.size() <= bytes; first = false) {
        if (!first) body += ',';
        body += item;
    }
    return body;
}

// One long text as a whole member, then the reply cut off.
QByteArray longText(const QByteArray& open, qsizetype bytes) {
    return open + '"' + QByteArray(bytes, 'x') + "\",";
}

void feedAll(CloudDumpReader& reader, const QByteArray& body) {
    for (qsizetype at = 0; at < body.size(); at += 256 * 1024) reader.feed(body.mid(at, 256 * 1024));
}

QString refusalOf(const QByteArray& body) {
    CloudDumpReader reader;
    feedAll(reader, body);
    try {
        reader.finish();
    } catch (const FormatException& e) {
        return e.message();
    }
    return QStringLiteral("(read)");
}

}  // namespace

TEST(CloudDumpHeadBoundsTest, EachMemberBesidesTheRowsIsRefusedPastItsCapWhileItIsRead) {
    const qsizetype tables = CloudDumpSaxHandler::kMaxTablesMemberBytes;
    const qsizetype other = CloudDumpSaxHandler::kMaxHeadMemberBytes;
    ASSERT_EQ(tables, 32 * kMb);
    ASSERT_EQ(other, 1 * kMb);
    struct Case {
        const char* label;
        QByteArray body;
        QString refusal;
    };
    const auto refused = [](const char* member, qsizetype cap) {
        return QStringLiteral("Invalid dump reply: the member \"%1\" is larger than %2 MB")
            .arg(QLatin1String(member))
            .arg(cap / kMb);
    };
    const Case cases[] = {
        {"schema of endless tables",
         endlessMember(R"({"server_seq":3,"schema":{"tables":[)",
                       R"({"name":"t","columns":[{"name":"c","type":"text","pk":true}]})", tables),
         refused("schema", tables)},
        {"manifest of one table with endless columns",
         endlessMember(R"({"manifest":{"tables":[{"name":"t","row_count":1,"columns":[)", R"("column")", tables),
         refused("manifest", tables)},
        {"validation with endless errors", endlessMember(R"({"validation":{"ok":false,"errors":[)", R"("e")", other),
         refused("validation", other)},
        {"errors of small texts", endlessMember(R"({"errors":[)", R"("e")", other), refused("errors", other)},
        {"errors of numbers", endlessMember(R"({"errors":[)", "0", other), refused("errors", other)},
        {"error as an object", endlessMember(R"({"error":{"details":[)", R"({"k":null})", other),
         refused("error", other)},
        {"error as one long text", longText(R"({"status":500,"error":)", other), refused("error", other)},
        {"a scalar member the importers do not read", longText(R"({"note":)", other), refused("note", other)},
        {"a long member name is quoted by its start", longText("{\"" + QByteArray(100, 'n') + "\":", other),
         QStringLiteral("Invalid dump reply: the member \"%1…\" is larger than 1 MB").arg(QString(64, u'n'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(refusalOf(c.body), c.refusal);
    }
}

TEST(CloudDumpHeadBoundsTest, MembersUnderTheirCapsAndLargeRowsAreRead) {
    // A schema of some thousand tables, a manifest of them, a list of
    // errors and a long error text: all under their caps.
    QByteArray schema = R"({"tables":[)";
    QByteArray manifest = R"({"tables":[)";
    for (int i = 0; i < 3000; ++i) {
        const QByteArray name = "t" + QByteArray::number(i);
        schema += QByteArray(i ? "," : "") + R"({"name":")" + name +
                  R"(","columns":[{"name":"id","type":"integer","pk":true},{"name":"body","type":"text"}]})";
        manifest += QByteArray(i ? "," : "") + R"({"name":")" + name + R"(","columns":["id","body"],"row_count":0})";
    }
    schema += "]}";
    manifest += "]}";
    QByteArray errors = "[";
    for (int i = 0; i < 1000; ++i) errors += QByteArray(i ? "," : "") + QByteArray("\"problem ") + QByteArray::number(i) + '"';
    errors += ']';
    const QByteArray longRowText(8 * CloudDumpSaxHandler::kMaxHeadMemberBytes, 'r');
    const QByteArray body = R"({"schema":)" + schema + R"(,"manifest":)" + manifest + R"(,"errors":)" + errors +
                            R"(,"error":")" + QByteArray(512 * 1024, 'e') +
                            R"(","meta":{},"data":{"notes":[{"id":1,"body":")" + longRowText + R"("}]}})";
    CloudDumpReader reader;
    feedAll(reader, body);
    const CloudDump dump = reader.finish();
    EXPECT_EQ(dump.member("schema")["tables"].size(), 3000u);
    EXPECT_EQ(dump.member("manifest")["tables"].size(), 3000u);
    EXPECT_EQ(dump.member("errors").size(), 1000u);
    EXPECT_EQ(dump.member("error").get<std::string>().size(), 512u * 1024u);
    qsizetype rowText = 0;
    dump.rows().forEach(CloudDumpRows::Section::data,
                        [&](const QString&, const QStringList&, const SqlArgs& values) {
                            rowText = values.at(1).toText().size();
                        });
    EXPECT_EQ(rowText, longRowText.size());
}

namespace {


// `items` joined by commas inside `open` and `close`, the items repeated
// while the whole stays within `bytes`.
QByteArray memberUpTo(const QByteArray& open, const QByteArray& item, const QByteArray& close, qsizetype bytes) {
    QByteArray body = open;
    for (bool first = true; body.size() + item.size() + 1 + close.size() <= bytes; first = false) {
        if (!first) body += ',';
        body += item;
    }
    return body + close;
}

}  // namespace

// Every member within its own cap, the whole head past its cap: 32 MB of
// schema and of manifest in many small nodes, the validation, the error,
// the errors and scalar members near 1 MB each, 72 MB in all and then more.
// The reply is refused at the member that passes the whole head's cap,
// naming it, and the head built until then takes memory of its size, not
// of a tree many times larger.
TEST(CloudDumpHeadBoundsTest, AWholeHeadPastItsCapIsRefusedWithinBoundedMemory) {
    const qsizetype tables = CloudDumpSaxHandler::kMaxTablesMemberBytes;
    const qsizetype other = CloudDumpSaxHandler::kMaxHeadMemberBytes;
    ASSERT_EQ(CloudDumpSaxHandler::kMaxHeadBytes, 72 * kMb);
    // Each member under its cap by what its nodes are charged besides
    // their texts (a text of about 500 bytes a node, and 64 bytes for each
    // node and key: a table of the schema is charged about 1.6 times its
    // text, a text in a list about 1.1 times).
    const QByteArray word(500, 'w');
    const qsizetype underOther = other - 16 * 1024;
    QByteArray body = "{\"server_seq\":3,\"schema\":" +
                      memberUpTo(R"({"tables":[)", R"({"name":")" + word + R"(","columns":[]})", "]}", tables * 6 / 10) +
                      R"(,"manifest":)" +
                      memberUpTo(R"({"tables":[{"name":"t","row_count":1,"columns":[)", '"' + word + '"', "]}]}",
                                 tables * 8 / 10) +
                      R"(,"validation":)" +
                      memberUpTo(R"({"ok":false,"errors":[)", '"' + word + '"', "]}", other * 8 / 10) +
                      R"(,"errors":)" + memberUpTo("[", '"' + word + '"', "]", other * 8 / 10) + R"(,"error":")" +
                      QByteArray(underOther, 'e') + '"';
    ASSERT_LT(body.size(), CloudDumpSaxHandler::kMaxHeadBytes);
    // Scalar members of near 1 MB each, until the head's text alone has
    // passed its cap.
    for (int i = 0; body.size() < CloudDumpSaxHandler::kMaxHeadBytes + 8 * other; ++i)
        body += ",\"note" + QByteArray::number(i) + "\":\"" + QByteArray(underOther, 'n') + '"';
    body += R"(,"data":{}})";

    ASSERT_TRUE(resetResidentPeak());
    const qint64 before = residentPeak();
    const QString refusal = refusalOf(body);
    const qint64 grown = residentPeak() - before;
    EXPECT_EQ(refusal, QStringLiteral("Invalid dump reply: its members besides the rows are larger than 72 MB"));
    // The head's own bytes and the tree's nodes, with room for the
    // sanitizer's share (its quarantine keeps up to 256 MB of freed memory
    // resident, and each small node carries its red zones: 290-360 MB
    // under it); a tree built without the caps grew past 1 GB for 48 MB.
    EXPECT_LT(grown, 8 * CloudDumpSaxHandler::kMaxHeadBytes)
        << "resident memory grew by " << grown / kMb << " MB reading a head of " << body.size() / kMb << " MB";
}

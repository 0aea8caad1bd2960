// Sync replies are bounded like a dump of the account, not by the
// transport's 16 MB: a page of large records is taken whole; a reply past a
// bound is stopped and says so, with what to do, and never reads as offline.
#include "application/cloud/cloud_sync_reply_reader.h"
#include "cloud_sync_pass_fixture.h"

#include <gtest/gtest.h>

namespace {

class CloudSyncReplySizeTest : public CloudSyncPassTest {};

// Another device wrote the records; the device takes the page in one pass
// or keeps its cursor and says why.
TEST_F(CloudSyncReplySizeTest, APageOfLargeRecordsIsTakenAndAValuePastItsBoundIsExplained) {
    const struct {
        const char* name;
        int records;
        qsizetype noteBytes;
        const char* state;
        const char* reason;
    } cases[] = {
        // 100 records of 200 kB: over 20 MB of reply.
        {"a page of 100 records of 200 kB", 100, 200 * 1000, "ok", "sync_ok"},
        {"one value past 16 MB", 1, CloudSyncReplyReader::kMaxValueBytes + 10, "error", "sync_reply_too_large"},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec().rawUpdate(QStringLiteral("DELETE FROM orders"));
        setMeta("cloud_last_seq", QString::number(cloudDb().serverSeq));
        const qint64 cursorBefore = cloudDb().serverSeq;
        const std::string note(size_t(c.noteBytes), char('a' + run++));
        for (int i = 0; i < c.records; ++i) {
            const QString id = QStringLiteral("r%1").arg(i);
            server->model().applyChange(cloudDb(), 7, QStringLiteral("orders"), id, QStringLiteral("upsert"),
                                        Json{{"id", id.toStdString()}, {"title", "T"}, {"note", note}},
                                        Json{"id", "title", "note"});
        }
        runSync();
        EXPECT_EQ(meta("cloud_sync_state"), QLatin1String(c.state)) << qPrintable(meta("cloud_sync_detail"));
        EXPECT_EQ(meta("cloud_sync_reason"), QLatin1String(c.reason));
        const qint64 taken = scalar(QStringLiteral("SELECT COUNT(*) FROM orders")).toInteger().value_or(-1);
        if (QLatin1String(c.state) == QLatin1String("ok")) {
            EXPECT_EQ(taken, c.records);
            EXPECT_EQ(meta("cloud_last_seq"), QString::number(cloudDb().serverSeq));
            EXPECT_EQ(meta("cloud_sync_detail"), QString());
        } else {
            EXPECT_EQ(taken, 0);
            EXPECT_EQ(meta("cloud_last_seq"), QString::number(cursorBefore));
            EXPECT_EQ(meta("cloud_sync_detail"), CloudSyncReplyTooLarge::text(CloudSyncReplyTooLarge::Kind::value,
                                                                               CloudSyncReplyReader::kMaxValueBytes));
            EXPECT_TRUE(meta("cloud_sync_detail").contains(QLatin1String("download the database again")));
        }
    }
}

// The reader's bounds over a reply given in pieces.
TEST(CloudSyncReplyReaderTest, BoundsTheWholeAndEachValue) {
    const struct {
        const char* name;
        QList<QByteArray> pieces;
        qint64 totalCap;
        qint64 valueCap;
        std::optional<CloudSyncReplyTooLarge::Kind> refused;
    } cases[] = {
        {"within both", {R"({"ok":true,)", R"("v":"abcd"})"}, 64, 4, std::nullopt},
        {"the whole past its cap", {R"({"ok":true,)", R"("v":"abcd"})"}, 20, 4, CloudSyncReplyTooLarge::Kind::whole},
        {"a value past its cap across pieces", {R"({"v":"ab)", R"(cde"})"}, 64, 4, CloudSyncReplyTooLarge::Kind::value},
        {"escaped quotes stay inside the value", {R"({"v":"a\"\"b"})"}, 64, 5, CloudSyncReplyTooLarge::Kind::value},
        {"values apart each within the cap", {R"({"a":"abcd","b":"abcd"})"}, 64, 4, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CloudSyncReplyReader reader(c.totalCap, c.valueCap);
        for (const QByteArray& piece : c.pieces) reader.feed(piece);
        EXPECT_EQ(reader.tooLarge(), c.refused.has_value());
        if (!c.refused) {
            const nlohmann::ordered_json reply = reader.finish(200);
            EXPECT_EQ(reply.value("status", 0), 200);
            continue;
        }
        try {
            reader.finish(200);
            ADD_FAILURE() << "taken";
        } catch (const CloudSyncReplyTooLarge& e) {
            EXPECT_EQ(e.kind(), *c.refused);
            EXPECT_EQ(e.cap(), *c.refused == CloudSyncReplyTooLarge::Kind::whole ? c.totalCap : c.valueCap);
        }
    }
}

}  // namespace

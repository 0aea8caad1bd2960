#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "cloud_sync_pass_fixture.h"
#include "support/in_child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A text nested far deeper than any stored format, planted in one place of
// a linked encrypted database; the next sync pass reads it. Each case runs
// in a child process, so that a stack overflow fails that case alone.
struct StoredDeepCase {
    const char* name;
    enum Place { changeData, changeFields, keptChanges } place;
    std::string text;
    // What the sync state's detail names.
    const char* detail;
};

const std::string kDeep = deepJsonArrays(100000);

class StoredJsonDepthCloudTest : public CloudSyncPassTest {
protected:
    // Plants the case's text, runs a pass and answers what differs from a
    // pass that fails visibly, naming the place.
    std::string plantAndSync(const StoredDeepCase& c) {
        QString detail = QString::fromLatin1(c.detail);
        switch (c.place) {
        case StoredDeepCase::changeData:
        case StoredDeepCase::changeFields: {
            const bool data = c.place == StoredDeepCase::changeData;
            log->insertChange(QStringLiteral("orders"), QStringLiteral("deep"), QStringLiteral("upsert"),
                              data ? QString::fromStdString(c.text) : QStringLiteral(R"({"title":"x"})"), nowIso(),
                              data ? std::nullopt : std::optional<QString>(QString::fromStdString(c.text)));
            const qint64 id =
                scalar(QStringLiteral("SELECT id FROM sync_log WHERE record_id = 'deep'")).toInteger().value_or(-1);
            detail = detail.arg(id);
            break;
        }
        case StoredDeepCase::keptChanges:
            exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES(?, ?)"),
                             {QString::fromLatin1(CloudFailedChanges::kKey), QString::fromStdString(c.text)});
            break;
        }
        write(QStringLiteral("good"), {{"title", "fine"}});
        const auto result = runSync();
        std::string out;
        if (!result) return "the pass gave no result";
        if (meta("cloud_sync_state") != QLatin1String("error"))
            out += "state " + meta("cloud_sync_state").toStdString() + "; ";
        if (!meta("cloud_sync_detail").contains(detail))
            out += "detail \"" + meta("cloud_sync_detail").left(300).toStdString() + "\" does not name \"" +
                   detail.toStdString() + "\"; ";
        return out;
    }
};

TEST_F(StoredJsonDepthCloudTest, ADeepStoredTextFailsItsRowNotTheProcess) {
    const std::string keptHead = R"([{"change":{"table":"orders","id":)";
    const StoredDeepCase cases[] = {
        {"change-log data, a deep member", StoredDeepCase::changeData, R"({"title":)" + kDeep + "}",
         "row id=%1 (table=orders id=deep) holds data that is not JSON"},
        {"change-log data, a deep member followed by another", StoredDeepCase::changeData,
         R"({"title":)" + kDeep + R"(,"qty":1})", "row id=%1 (table=orders id=deep) holds data that is not JSON"},
        {"change-log data, deep arrays", StoredDeepCase::changeData, kDeep,
         "row id=%1 (table=orders id=deep) holds data that is not JSON"},
        {"change-log changed fields", StoredDeepCase::changeFields, R"(["title",)" + kDeep + "]",
         "row id=%1 (table=orders id=deep) holds a changed-field list that cannot be read"},
        {"kept changes, a deep id", StoredDeepCase::keptChanges,
         keptHead + kDeep + R"(,"op":"upsert"},"error":"refused"}])", "The kept cloud changes cannot be read"},
        {"kept changes, deep data", StoredDeepCase::keptChanges,
         keptHead + R"("k","op":"upsert","data":{"title":)" + kDeep + R"(}},"error":"refused"}])",
         "The kept cloud changes cannot be read"},
    };
    for (const StoredDeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_HOLDS_IN_CHILD_PROCESS([&] { return plantAndSync(c); });
    }
}

// The kept list that cannot be read stays shown until a pass keeps changes
// of its own, which replace it; a readable list is untouched by this.
TEST_F(StoredJsonDepthCloudTest, AnUnreadableKeptListIsNamedUntilReplaced) {
    exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES(?, ?)"),
                     {QString::fromLatin1(CloudFailedChanges::kKey), QStringLiteral("[{\"change\":")});
    CloudSyncStateStore state(exec());
    CloudFailedChanges unreadable(state);
    EXPECT_FALSE(unreadable.any());
    EXPECT_TRUE(unreadable.summary().startsWith(QLatin1String("The kept cloud changes cannot be read (")))
        << unreadable.summary().toStdString();
    unreadable.keep({{"table", "orders"}, {"id", "a"}, {"op", "upsert"}}, QStringLiteral("no room"));
    unreadable.save();
    EXPECT_EQ(unreadable.summary(), QStringLiteral("no room"));
    EXPECT_EQ(CloudFailedChanges(state).summary(), QStringLiteral("no room"));
}

}  // namespace

#include "application/cloud/cloud_failed_changes.h"
#include "application/cloud/cloud_sync_state_store.h"
#include "cloud_sync_pass_fixture.h"
#include "core/utils/bounded_json.h"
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
    // For the change log: what the log line says the row holds; for the kept
    // changes: what the sync state's detail names.
    const char* named;
};

const std::string kDeep = deepJsonArrays(100000);

class StoredJsonDepthCloudTest : public CloudSyncPassTest {
protected:
    // Plants the case's text, runs a pass and answers what differs from the
    // intended outcome. A change-log row that cannot be read blocks nothing:
    // the pass ends ok, its record goes out as it stands here and the log
    // names the row. Kept changes that cannot be read fail the pass visibly,
    // naming them.
    std::string plantAndSync(const StoredDeepCase& c) {
        std::string out;
        const bool changeLog = c.place != StoredDeepCase::keptChanges;
        QString logged;
        if (changeLog) {
            setLogging(true);
            const bool data = c.place == StoredDeepCase::changeData;
            exec().rawUpdate(QStringLiteral("INSERT INTO orders(id, title, qty) VALUES('deep', 'as it stands', 4)"));
            log->insertChange(QStringLiteral("orders"), QStringLiteral("deep"), QStringLiteral("upsert"),
                              data ? QString::fromStdString(c.text) : QStringLiteral(R"({"title":"x"})"), nowIso(),
                              data ? std::nullopt : std::optional<QString>(QString::fromStdString(c.text)));
            const qint64 id =
                scalar(QStringLiteral("SELECT id FROM sync_log WHERE record_id = 'deep'")).toInteger().value_or(-1);
            logged = QStringLiteral("sync: change log row id=%1 (table=orders id=deep) holds %2 (JSON nested deeper "
                                    "than %3 levels); the record is sent as it stands")
                         .arg(id)
                         .arg(QLatin1String(c.named))
                         .arg(BoundedJson::kMaxDepth);
        } else {
            exec().rawUpdate(QStringLiteral("INSERT OR REPLACE INTO app_meta(key, value) VALUES(?, ?)"),
                             {QString::fromLatin1(CloudFailedChanges::kKey), QString::fromStdString(c.text)});
        }
        write(QStringLiteral("good"), {{"title", "fine"}});
        const auto result = runSync();
        if (!result) return "the pass gave no result";
        if (!changeLog) {
            if (meta("cloud_sync_state") != QLatin1String("error"))
                out += "state " + meta("cloud_sync_state").toStdString() + "; ";
            if (!meta("cloud_sync_detail").contains(QLatin1String(c.named)))
                out += "detail \"" + meta("cloud_sync_detail").left(300).toStdString() + "\" does not name \"" +
                       std::string(c.named) + "\"; ";
            return out;
        }
        if (meta("cloud_sync_state") != QLatin1String("ok"))
            out += "state " + meta("cloud_sync_state").toStdString() + " (" +
                   meta("cloud_sync_detail").left(300).toStdString() + "); ";
        if (serverRow(QStringLiteral("good")) != Json({{"title", "fine"}}))
            out += "the cloud holds good as " + serverRow(QStringLiteral("good")).dump() + "; ";
        const Json sent = serverRow(QStringLiteral("deep"));
        if (!sent.is_object() || sent.value("title", Json()) != Json("as it stands") || sent.value("qty", Json()) != Json(4))
            out += "the cloud holds deep as " + sent.dump() + "; ";
        if (unsentCount() != 0) out += std::to_string(unsentCount()) + " change-log rows wait; ";
        runToEnd(service->debugLog(QStringLiteral("end")));
        if (logLines().filter(logged).size() != 1)
            out += "the log has no line \"" + logged.toStdString() + "\"; ";
        return out;
    }
};

TEST_F(StoredJsonDepthCloudTest, ADeepStoredTextFailsItsRowNotTheProcess) {
    const std::string keptHead = R"([{"change":{"table":"orders","id":)";
    const StoredDeepCase cases[] = {
        {"change-log data, a deep member", StoredDeepCase::changeData, R"({"title":)" + kDeep + "}",
         "data that cannot be read"},
        {"change-log data, a deep member followed by another", StoredDeepCase::changeData,
         R"({"title":)" + kDeep + R"(,"qty":1})", "data that cannot be read"},
        {"change-log data, deep arrays", StoredDeepCase::changeData, kDeep,
         "data that cannot be read"},
        {"change-log changed fields", StoredDeepCase::changeFields, R"(["title",)" + kDeep + "]",
         "a changed-field list that cannot be read"},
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

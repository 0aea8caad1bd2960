#include "data/repositories/bulk_update_request.h"
#include "data/sqlite/sqlite_connection.h"
#include "support/stored_sql_file_fixture.h"
#include "support/ticking_clock.h"

#include <gtest/gtest.h>

namespace {

// A count that ends only after millions of steps: far past the time budget
// of stored SQL in the ticking clock's time.
const QString kEndlessCondition = QStringLiteral(
    "(WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 30000000) SELECT count(*) FROM r) > 0");

// Installs a clock for stored SQL's time budget while it lives.
class StoredSqlClockScope {
public:
    explicit StoredSqlClockScope(TimerClock* clock) : m_before(SqliteConnection::setStoredSqlClock(clock)) {}
    ~StoredSqlClockScope() { SqliteConnection::setStoredSqlClock(m_before); }
    StoredSqlClockScope(const StoredSqlClockScope&) = delete;
    StoredSqlClockScope& operator=(const StoredSqlClockScope&) = delete;

private:
    TimerClock* m_before;
};

}  // namespace

// An edit rule whose condition fails or is stopped for running too long
// locks the record on every path that writes it: the repository's save, a
// bulk change and an action step. Each refusal leaves the file byte for byte
// as it was and says which condition could not be checked.
class EditRuleFailureTest : public StoredSqlFileTest {
protected:
    void SetUp() override {
        StoredSqlFileTest::SetUp();
        makeLogTables();
    }
};

TEST_F(EditRuleFailureTest, AConditionThatFailsOrIsStoppedLocksTheRecordOnEveryPath) {
    enum class Path { save, bulk, step };
    struct Case {
        const char* what;
        QString condition;
        bool endless;
        Path path;
        // A part of what the path reports; empty: it must write.
        QString said;
    };
    const QString broken = QStringLiteral(R"({t}."no_such_column" = 1)");
    // The condition as it ran, "{t}." read as "t.".
    const QString shownBroken = QStringLiteral(R"(t."no_such_column" = 1)");
    const QString locks2 = QStringLiteral(R"({t}."id" = 2)");
    const QString open2 = QStringLiteral(R"({t}."id" = 3)");
    const QString notChecked = QStringLiteral("could not be checked, so the change was not saved: ");
    const std::vector<Case> cases{
        {"an erring condition, saved", broken, false, Path::save, notChecked + shownBroken},
        {"an erring condition, bulk", broken, false, Path::bulk, QStringLiteral("blocked 2")},
        {"an erring condition, step", broken, false, Path::step, notChecked + shownBroken},
        {"a stopped condition, saved", kEndlessCondition, true, Path::save, notChecked + kEndlessCondition},
        {"a stopped condition, bulk", kEndlessCondition, true, Path::bulk, QStringLiteral("blocked 2")},
        {"a stopped condition, step", kEndlessCondition, true, Path::step, notChecked + kEndlessCondition},
        {"a holding condition, saved", locks2, false, Path::save, QStringLiteral("the rule's own text")},
        {"a holding condition, bulk", locks2, false, Path::bulk, QStringLiteral("blocked 2")},
        // A step whose records are all locked does nothing and says nothing.
        {"a holding condition, step", locks2, false, Path::step, QStringLiteral("<no error>")},
        {"a condition that does not hold, saved", open2, false, Path::save, {}},
        {"a condition that does not hold, bulk", open2, false, Path::bulk, {}},
        {"a condition that does not hold, step", open2, false, Path::step, {}},
    };
    const QStringList seed = tasks();
    const qint64 entriesBefore = logCount();
    setAction(sqlStep(QStringLiteral(R"(UPDATE "task" SET "title" = 'Renamed' WHERE "id" = :_id)")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run(QStringLiteral("DELETE FROM meta_rule"));
        addRecordRule({}, c.condition, QStringLiteral("the rule's own text"));
        const QByteArray before = snapshot();
        TickingClock ticking;
        std::optional<StoredSqlClockScope> clock;
        if (c.endless) clock.emplace(&ticking);
        QString said;
        switch (c.path) {
        case Path::save: {
            const RecordUpdateResult result =
                repo().updateRecord(kTask, SqlValue(2), SqlRow{{QStringLiteral("title"), SqlValue("Renamed")}});
            said = result.message;
            break;
        }
        case Path::bulk: {
            const BulkUpdateResult result = repo().bulkUpdateByIds(
                kTask, {SqlValue(2)},
                {{QStringLiteral("title"), BulkUpdateMode::Constant, SqlValue("Renamed"), std::nullopt}});
            if (!result.blockedIds.isEmpty()) said = QStringLiteral("blocked ") + result.blockedIds.front().toText();
            break;
        }
        case Path::step: said = errorText([&] { runAction(2); }); break;
        }
        clock.reset();
        if (c.said.isEmpty()) {
            EXPECT_TRUE(said.isEmpty() || said == QLatin1String("<no error>")) << said.toStdString();
            EXPECT_EQ(tasks().at(1), QStringLiteral("2:Renamed:closed:none"));
            EXPECT_EQ(logCount(), entriesBefore + 1);
            run(QStringLiteral("UPDATE task SET title = 'Fix roof' WHERE id = 2"));
            run(QStringLiteral("DELETE FROM sync_log WHERE record_id = '2'"));
        } else {
            EXPECT_TRUE(said.contains(c.said)) << said.toStdString();
            EXPECT_EQ(snapshot(), before) << "a refusal leaves the file as it was";
        }
        EXPECT_EQ(tasks(), seed);
        EXPECT_EQ(logCount(), entriesBefore);
    }
}

/*
 * Drives saves, a deletion and a creation through the browser's controller with the real booking
 * check in place, then compares the toasts with what the database holds. A test writes its rule
 * and any extra bookings first, opens the browser through openWithService, and only then acts.
 * Message and stored row are both checked because the policy decides them separately: a blocking
 * rule leaves the row as it was, a warning stores the value and still speaks.
 */
#include "application/resource_booking/resource_booking_validation_service.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "entity_browser_save_fixture.h"

#include <gtest/gtest.h>

// The browser saving and deleting through the real booking check: task 2
// books room 1 ("Blue", capacity 1) from 10:00 to 11:00, task 1 wants it
// from 10:30 to 11:30.
class EntityBrowserBookingTest : public EntityBrowserSaveTest {
protected:
    // The base set-up runs first, since the updates need tasks 1 and 2 to exist. The two times
    // overlap from 10:30 to 11:00, but task 1 has no room yet, so there is no conflict until a
    // test gives it one.
    void SetUp() override {
        EntityBrowserSaveTest::SetUp();
        exec().rawUpdate(QStringLiteral(
            "UPDATE task SET room_id = 1, starts = '2024-05-06T10:00:00', ends = '2024-05-06T11:00:00' WHERE id = 2;"
            " UPDATE task SET starts = '2024-05-06T10:30:00', ends = '2024-05-06T11:30:00' WHERE id = 1;"));
    }
    // The rule comes before its item, which refers to it by id. The item reads the room from
    // room_id and lets one booking hold it at a time; the policy alone differs between callers.
    void addRoomRule(ResourceConflictPolicy policy) {
        ResourceRuleRepo rules(exec());
        const qint64 rule = rules.createRule(QStringLiteral("Rooms"), QStringLiteral("task"), QStringLiteral("starts"),
                                             QStringLiteral("ends"), std::nullopt, true, policy);
        rules.createRuleItem({.ruleId = rule,
                              .resourceEntityKey = QStringLiteral("room"),
                              .resourceField = QStringLiteral("room_id"),
                              .capacity = 1});
    }
    // The validator goes in after opening and before the test's first save or delete, which would
    // otherwise run without this check.
    void openWithService(qint64 id, QString entity = QStringLiteral("task")) {
        open(id, std::move(entity));
        controller().setBookingValidator(std::make_shared<ResourceBookingValidationService>());
    }
};

TEST_F(EntityBrowserBookingTest, ABlockingConflictRefusesTheSaveAndKeepsTheStoredValue) {
    addRoomRule(ResourceConflictPolicy::Blocking);
    openWithService(1);
    // Task 2 already fills the room's capacity of 1 during the shared half hour, which is the one
    // conflict the toast counts.
    EXPECT_FALSE(save("room_id", SqlValue(1)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Resource conflict: Rooms, Room: Blue, conflicts: 1")});
    EXPECT_TRUE(stored("task", 1, "room_id").isNull());
}

TEST_F(EntityBrowserBookingTest, AWarningSavesAndWarns) {
    addRoomRule(ResourceConflictPolicy::Warning);
    openWithService(1);
    // The result is false here too although the value gets stored, so it does not tell a refusal
    // from a save; the stored value does.
    EXPECT_FALSE(save("room_id", SqlValue(1)));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Resource warning: Rooms, Room: Blue, conflicts: 1")});
    EXPECT_EQ(stored("task", 1, "room_id"), SqlValue(1));
}

TEST_F(EntityBrowserBookingTest, DeletingABookedResourceIsRefusedNamingTableFieldAndCount) {
    addRoomRule(ResourceConflictPolicy::Blocking);
    // Makes task 3 a second user of room 1 beside task 2, hence the 2 at the end of the message.
    exec().rawUpdate(QStringLiteral("UPDATE task SET room_id = 1 WHERE id = 3"));
    openWithService(1, QStringLiteral("room"));
    EXPECT_FALSE(runToEnd(controller().deleteSelected()));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Cannot delete: resource is already used: task.room_id: 2")});
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM room WHERE id = 1")), SqlValue(1));
}

// Task 1 is stored in conflict with task 2 (written past the check): a
// change of its title alone saves; a change of its times is checked.
TEST_F(EntityBrowserBookingTest, ATitleEditOfABookingAlreadyInConflictSaves) {
    addRoomRule(ResourceConflictPolicy::Blocking);
    exec().rawUpdate(QStringLiteral("UPDATE task SET room_id = 1 WHERE id = 1"));
    openWithService(1);
    EXPECT_FALSE(save("title", SqlValue("To fix")));
    EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
    EXPECT_EQ(stored("task", 1, "title"), SqlValue("To fix"));

    // Moving the end to 11:15 leaves the start at 10:30, so the task still overlaps 10:00 to
    // 11:00. This save touches a time, is checked and refused, and the stored end stays 11:30.
    EXPECT_FALSE(save("ends", SqlValue("2024-05-06T11:15:00")));
    EXPECT_EQ(m_toasts, QStringList{QStringLiteral("Resource conflict: Rooms, Room: Blue, conflicts: 1")});
    EXPECT_EQ(stored("task", 1, "ends"), SqlValue("2024-05-06T11:30:00"));
}

// A new record stored at once, still empty, is not refused for the room a
// rule requires.
TEST_F(EntityBrowserBookingTest, ANewEmptyRecordIsNotReportedForItsRequiredResource) {
    // Built here and not through addRoomRule, because this item has to be marked as required.
    ResourceRuleRepo rules(exec());
    const qint64 rule = rules.createRule(QStringLiteral("Rooms"), QStringLiteral("task"), QStringLiteral("starts"),
                                         QStringLiteral("ends"), std::nullopt, true, ResourceConflictPolicy::Blocking);
    rules.createRuleItem({.ruleId = rule,
                          .resourceEntityKey = QStringLiteral("room"),
                          .resourceField = QStringLiteral("room_id"),
                          .required = true,
                          .capacity = 1});
    openWithService(1);
    // Counted after opening and right before the creation, so that the difference below is the new
    // record alone.
    const SqlValue before = scalar(QStringLiteral("SELECT COUNT(*) FROM task"));
    EXPECT_FALSE(runToEnd(controller().createRecord()));
    settle();
    EXPECT_TRUE(m_toasts.isEmpty()) << m_toasts.join('|').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM task")).toInteger(), before.toInteger().value_or(0) + 1);
}

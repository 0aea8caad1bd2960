/*
 * Drives the four dialogs of the resource rules screens one at a time, without a database: a small
 * registry supplies tables and fields, and callbacks supply the result lines. A test opens a
 * dialog over the host window, finds widgets by object name, operates them and reads answer(),
 * which is empty after Escape or a refused save. Messages raised by a dialog show up in the host's
 * messenger. The result dialog is also run through its present() coroutine, to check when the
 * record is opened.
 */
#include "presentation/features/resource_rules/diagnostics_period_dialog.h"
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"
#include "presentation/features/resource_rules/resource_item_dialog.h"
#include "presentation/features/resource_rules/resource_rule_dialog.h"
#include "core/errors/app_exception.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "support/utf8_text.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The label differs from the name, "starts" against "starts label", so a test can tell which of
// the two a widget shows.
FieldMeta field(const char* name, FieldType type) {
    FieldMeta f;
    f.name = t(name);
    f.label = f.name + t(" label");
    f.type = type;
    return f;
}

// Bookings with a start, an end, minutes and a lookup into rooms; rooms
// with seats; "plain" with no date field.
MetaRegistry registry() {
    // Keys and titles sort differently on purpose of the checks: by key "a_plain" comes first, by
    // title "Bookings" does. A test can thus tell which order was used.
    MetaRegistry r;
    EntityMeta booking;
    booking.entityKey = booking.tableName = t("booking");
    booking.title = t("Bookings");
    booking.fields = {field("id", FieldType::Int), field("starts", FieldType::Datetime),
                      field("ends", FieldType::Datetime), field("minutes", FieldType::Int),
                      field("room_id", FieldType::Int)};
    // This is the registry's one lookup. It lets the item dialog find room_id for rooms, while
    // "a_plain" has nothing leading to it.
    LookupFieldMeta room;
    room.fieldName = t("room_id");
    room.lookupEntity = t("room");
    booking.lookups = {room};
    r.insert(booking.entityKey, booking);
    EntityMeta rooms;
    rooms.entityKey = rooms.tableName = t("room");
    rooms.title = t("Rooms");
    rooms.fields = {field("id", FieldType::Int), field("seats", FieldType::Int)};
    r.insert(rooms.entityKey, rooms);
    EntityMeta plain;
    plain.entityKey = plain.tableName = t("a_plain");
    plain.title = t("Plain");
    plain.fields = {field("id", FieldType::Int), field("note", FieldType::Text)};
    r.insert(plain.entityKey, plain);
    return r;
}

template <typename W>
W* child(QWidget* in, const char* name) {
    // Hidden widgets are found as well. A missing one is recorded as a failure but still returned
    // as null, so a caller that uses the result at once would crash on it.
    W* w = in->findChild<W*>(t(name));
    EXPECT_TRUE(w) << name;
    return w;
}

void choose(QComboBox* combo, const QVariant& data) {
    // Changing the index in code does not emit activated(), which Qt keeps for a user's choice, so
    // the signal is sent by hand. Data that is not in the list gives index -1 and clears the
    // selection.
    combo->setCurrentIndex(combo->findData(data));
    emit combo->activated(combo->currentIndex());
}

// A window with a messenger that the dialogs stand over.
class ResourceRulesDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(900, 700);
        messenger = new SnackBarMessenger(&host, nullptr);
        host.show();
    }
    QString snack() const { return messenger->current() ? messenger->current()->bar().text : QString(); }

    QWidget host;
    SnackBarMessenger* messenger = nullptr;
    MetaRegistry reg = registry();
};

// One dialog passes through three states: a table without dates, where saving is disabled; a start
// with neither end nor duration, where the click is refused; and a start with a duration, which is
// saved. The table first selected is the smallest key, yet the list is ordered by title, so the
// selected entry is not the top one.
TEST_F(ResourceRulesDialogsTest, RuleNeedsAStartAndAnEndOrDuration) {
    ResourceRuleDialog dialog(reg, std::nullopt, &host);
    dialog.open();
    // The smallest key first: a table without dates, so no start and no save.
    EXPECT_EQ(child<QComboBox>(&dialog, "ruleTable")->currentData().toString(), t("a_plain"));
    EXPECT_FALSE(child<QPushButton>(&dialog, "saveButton")->isEnabled());
    // Titles in code-unit order.
    EXPECT_EQ(child<QComboBox>(&dialog, "ruleTable")->itemText(0), t("Bookings"));

    choose(child<QComboBox>(&dialog, "ruleTable"), t("booking"));
    EXPECT_EQ(child<QComboBox>(&dialog, "ruleStart")->currentData().toString(), t("starts"));
    EXPECT_EQ(child<QComboBox>(&dialog, "ruleStart")->currentText(), t("starts label"));
    // The button depends on the start only. The missing end or duration is found when it is
    // clicked.
    EXPECT_TRUE(child<QPushButton>(&dialog, "saveButton")->isEnabled());

    // Neither end nor duration: the message, and the dialog stays.
    child<QLineEdit>(&dialog, "ruleName")->setText(t("  "));
    QTest::mouseClick(child<QPushButton>(&dialog, "saveButton"), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.answer());
    EXPECT_EQ(snack(), t("For a strict check, set an end or a duration."));
    EXPECT_EQ(messenger->current()->bar().duration.count(), 4000);

    // A duration alone is enough; a blank name becomes the default one.
    choose(child<QComboBox>(&dialog, "ruleDuration"), t("minutes"));
    choose(child<QComboBox>(&dialog, "rulePolicy"), static_cast<int>(ResourceConflictPolicy::Allow));
    QTest::mouseClick(child<QPushButton>(&dialog, "saveButton"), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_TRUE(dialog.answer());
    // The end stays empty because only the duration was chosen. The name of two blanks, entered
    // before the refused save, has become the default.
    EXPECT_EQ(*dialog.answer(), (RuleDraft{t("Resource rule"), t("booking"), t("starts"), std::nullopt, t("minutes"),
                                           true, ResourceConflictPolicy::Allow}));
}

TEST_F(ResourceRulesDialogsTest, EscapeAnswersNothing) {
    // The rule is complete, so the missing answer comes from Escape and not from input that could
    // not be saved.
    ResourceRuleMeta rule;
    rule.entityKey = t("booking");
    rule.startField = t("starts");
    rule.endField = t("ends");
    ResourceRuleDialog dialog(reg, rule, &host);
    dialog.open();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.answer());
}

// Blanks around a number are accepted and an empty text means no capacity, which is not the same
// as 0. Zero and negative numbers pass, as the dialog asks only for a whole number. "1O" ends in
// the letter O, so it fails although it looks like ten.
TEST_F(ResourceRulesDialogsTest, ACapacityThatIsNoWholeNumberKeepsTheDialogOpen) {
    struct Case {
        const char* text;
        bool saved;
        std::optional<qint64> capacity;
    } cases[] = {
        {"5", true, 5},   {" 7 ", true, 7},   {"", true, std::nullopt}, {"0", true, 0},
        {"-2", true, -2}, {"2.5", false, {}}, {"1O", false, {}},        {"two", false, {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new dialog, so neither an error label nor an answer carries over from
        // the case before.
        ResourceItemDialog dialog(reg, t("booking"), std::nullopt, &host);
        dialog.open();
        choose(child<QComboBox>(&dialog, "itemTable"), t("room"));
        // Choosing rooms has already selected room_id, through the lookup in the registry.
        EXPECT_EQ(child<QComboBox>(&dialog, "itemResourceField")->currentData().toString(), t("room_id")) << c.text;
        child<QLineEdit>(&dialog, "itemCapacity")->setText(t(c.text));
        QTest::mouseClick(child<QPushButton>(&dialog, "saveButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !c.saved) << c.text;
        EXPECT_EQ(child<QLabel>(&dialog, "itemCapacityError")->isVisible(), !c.saved) << c.text;
        EXPECT_EQ(dialog.answer().has_value(), c.saved) << c.text;
        // An accepted text is compared by value, including the empty capacity. After a refused one
        // the same dialog is corrected, which shows that the error does not block a later save.
        if (c.saved) {
            EXPECT_EQ(dialog.answer()->capacity, c.capacity) << c.text;
        } else {
            EXPECT_EQ(child<QLabel>(&dialog, "itemCapacityError")->text(), t("Enter a whole number"));
            // Fixed, it saves.
            child<QLineEdit>(&dialog, "itemCapacity")->setText(t("4"));
            QTest::mouseClick(child<QPushButton>(&dialog, "saveButton"), Qt::LeftButton);
            ASSERT_TRUE(dialog.answer()) << c.text;
            EXPECT_EQ(dialog.answer()->capacity, 4) << c.text;
        }
    }
}

// The capacity field belongs to the resource table and the usage field to the booking table. Going
// from rooms to "a_plain" therefore drops "seats", which the new table lacks, and keeps "minutes".
TEST_F(ResourceRulesDialogsTest, AnotherResourceTableKeepsTheUsageField) {
    ResourceRuleItemMeta item;
    item.resourceEntityKey = t("room");
    item.resourceField = t("room_id");
    item.capacityField = t("seats");
    item.usageQuantityField = t("minutes");
    ResourceItemDialog dialog(reg, t("booking"), item, &host);
    dialog.open();
    EXPECT_EQ(child<QLabel>(&dialog, "itemLink")->text(), t("Link: Bookings.room_id -> Rooms"));
    choose(child<QComboBox>(&dialog, "itemTable"), t("a_plain"));
    // No lookup into "a_plain": the int fields, the first one taken.
    EXPECT_EQ(child<QComboBox>(&dialog, "itemResourceField")->count(), 3);
    // Bookings has three int fields, id, minutes and room_id; without a lookup the first, id, is
    // taken. The link text uses table titles but field names, not labels.
    EXPECT_EQ(child<QLabel>(&dialog, "itemLink")->text(), t("Link: Bookings.id -> Plain"));
    QTest::mouseClick(child<QPushButton>(&dialog, "saveButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog.answer());
    EXPECT_EQ(dialog.answer()->resourceField, t("id"));
    EXPECT_EQ(dialog.answer()->capacityField, std::nullopt);
    EXPECT_EQ(dialog.answer()->usageQuantityField, t("minutes"));
}

TEST_F(ResourceRulesDialogsTest, PeriodCustomDaysThroughThePicker) {
    DiagnosticsPeriodDialog dialog(&host);
    dialog.open();
    // Found while still hidden; it becomes visible once the custom period is chosen.
    auto* from = child<QPushButton>(&dialog, "customFrom");
    EXPECT_FALSE(from->isVisible());
    child<QRadioButton>(&dialog, "periodKind4")->click();
    EXPECT_TRUE(from->isVisible());
    EXPECT_EQ(dialog.kind(), DiagnosticsPeriodKind::custom);

    // The last day picked before the first moves the first day to it.
    const QDate today = QDate::currentDate();
    // Three days back lies before the first day held so far, so accepting it as the last day would
    // turn the period around.
    const QDate earlier = today.addDays(-3);
    QTest::mouseClick(child<QPushButton>(&dialog, "customTo"), Qt::LeftButton);
    QWidget* picker = nullptr;
    // The picker is a window of its own, so it is searched among the top-level widgets and not
    // inside the dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == t("datePickDialog")) picker = w;
        return picker != nullptr;
    }, kWaitGuardMs));
    auto* calendar = child<QCalendarWidget>(picker, "datePickCalendar");
    // The range reaches 20 years to either side and ends on a 1 January both times: in 2024 it
    // runs from 1 January 2004 to 1 January 2044.
    EXPECT_EQ(calendar->minimumDate(), QDate(today.year() - 20, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(today.year() + 20, 1, 1));
    calendar->setSelectedDate(earlier);
    QTest::mouseClick(child<QPushButton>(picker, "acceptButton"), Qt::LeftButton);
    // The picked day may reach the dialog only after the click has returned, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.customTo() == earlier; }, kWaitGuardMs));
    EXPECT_EQ(dialog.customFrom(), earlier);
    EXPECT_EQ(from->text(), t("from: ") + DiagnosticsPeriodDraft::formatDate(earlier));

    QTest::mouseClick(child<QPushButton>(&dialog, "checkButton"), Qt::LeftButton);
    ASSERT_TRUE(dialog.answer());
    EXPECT_EQ(dialog.answer()->customFrom, earlier);
    // A period of a single day still names both ends, so the same date appears twice.
    EXPECT_EQ(dialog.answer()->label(),
              DiagnosticsPeriodDraft::formatDate(earlier) + t(" - ") + DiagnosticsPeriodDraft::formatDate(earlier));
}

// Only the record differs between callers. A null value stands for a violation without a record to
// open.
ResourceBookingViolation violation(SqlValue recordId) {
    ResourceBookingViolation v;
    v.ruleId = 1;
    v.ruleName = t("Rooms");
    v.entityKey = t("booking");
    v.recordId = std::move(recordId);
    v.resourceField = t("room_id");
    v.resourceValue = 1;
    return v;
}

// 81 violations are one above the limit: 80 cards and a line saying that 1 more exists. The empty
// case must show its own label and no cards.
TEST_F(ResourceRulesDialogsTest, ResultShowsAtMost80LinesAndOpenOnlyWithARecord) {
    struct Case {
        const char* name;
        int violations;
        int cards;
        const char* more;  // null: no "more" line
    } cases[] = {{"none", 0, 0, nullptr}, {"81", 81, 80, "Showing first rows, more: 1"}};
    for (const Case& c : cases) {
        ResourceDiagnosticsView view;
        // Even positions get no record and odd ones do. Of the positions 0 to 79 that are shown,
        // 40 are odd, which is the c.cards / 2 expected for the "Open" buttons.
        for (int i = 0; i < c.violations; ++i) view.result.violations << violation(i % 2 ? SqlValue(i) : SqlValue());
        view.result.checkedRules = 2;
        view.result.checkedRecords = 90;
        view.periodLabel = t("Today");
        int linesAsked = 0;
        // The requested counts are added up, so the lines may be fetched in several portions. The
        // sum must end at 80, which shows that the row beyond the limit is not asked for.
        view.lines = [&linesAsked, violations = view.result.violations](qsizetype first, qsizetype count) {
            linesAsked += static_cast<int>(count);
            QList<DiagnosticViolationLine> lines;
            for (const ResourceBookingViolation& v : violations.mid(first, count))
                lines.append(DiagnosticViolationLine{v, t("line ") + v.recordId.toText()});
            return lines;
        };
        ResourceDiagnosticsDialog dialog(view, &host);
        dialog.open();
        // With no violations the condition holds at once, as 0 equals 0. The events processed next
        // let the widgets for the last portion appear before they are counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return linesAsked == c.cards; }, kWaitGuardMs)) << c.name;
        QApplication::processEvents();
        EXPECT_EQ(child<QLabel>(&dialog, "diagnosticsSummary")->text(),
                  t("Checked rules: 2. Checked records: 90. Violations: %1. Skipped without interval: 0. Skipped "
                    "without resource: 0.")
                      .arg(c.violations))
            << c.name;
        EXPECT_EQ(child<QLabel>(&dialog, "diagnosticsPeriod")->text(), t("Period: Today")) << c.name;
        EXPECT_EQ(dialog.findChildren<QFrame*>(t("diagnosticsLine")).size(), c.cards) << c.name;
        // Every other violation has no record: no "Open" there.
        EXPECT_EQ(dialog.findChildren<QPushButton*>(t("diagnosticsOpen")).size(), c.cards / 2) << c.name;
        EXPECT_EQ(dialog.findChild<QLabel*>(t("diagnosticsNone")) != nullptr, c.violations == 0) << c.name;
        QLabel* more = dialog.findChild<QLabel*>(t("diagnosticsMore"));
        EXPECT_EQ(more ? more->text() : QString(), c.more ? t(c.more) : QString()) << c.name;
        // The progress widget has to be gone from the dialog, not merely hidden, since findChild()
        // would still find a hidden one.
        EXPECT_EQ(dialog.findChild<QWidget*>(t("diagnosticsProgress")), nullptr) << c.name;
    }
}

// One violation is present so that the dialog asks for lines and meets the exception. The error
// text takes the place of the cards, while the summary, which comes from the result itself, stays
// visible.
TEST_F(ResourceRulesDialogsTest, ResultShowsAFailingReadInPlaceOfTheLines) {
    ResourceDiagnosticsView view;
    view.result.violations << violation(3);
    view.lines = [](qsizetype, qsizetype) -> QList<DiagnosticViolationLine> {
        throw StateError(t("no such table: booking"));
    };
    ResourceDiagnosticsDialog dialog(view, &host);
    dialog.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.findChild<QLabel*>(t("diagnosticsFailure")) != nullptr; }, kWaitGuardMs));
    EXPECT_EQ(dialog.findChild<QLabel*>(t("diagnosticsFailure"))->text(), t("no such table: booking"));
    EXPECT_TRUE(child<QLabel>(&dialog, "diagnosticsSummary")->isVisible());
}

TEST_F(ResourceRulesDialogsTest, OpenClosesTheDialogFirst) {
    ResourceDiagnosticsView view;
    view.result.violations << violation(7);
    view.lines = [v = view.result.violations.first()](qsizetype, qsizetype) {
        return QList<DiagnosticViolationLine>{{v, t("line")}};
    };
    std::optional<ResourceBookingViolation> opened;
    // Starts as true, so the last check also fails if the callback is never called.
    bool dialogShownWhenOpened = true;
    // Looks for the dialog among the visible windows at the very moment of the call, which is what
    // proves the order of closing and opening.
    view.openRecord = [&](const ResourceBookingViolation& v) {
        opened = v;
        dialogShownWhenOpened = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == t("resourceDiagnosticsDialog")) dialogShownWhenOpened = true;
    };
    bool done = false;
    // The view and the flag are passed as parameters because the lambda object is gone after this
    // statement, while parameters live on in the coroutine. The flag is a reference to a local, so
    // the test waits for it before returning.
    [](QWidget* parent, ResourceDiagnosticsView shown, bool& finished) -> QCoro::Task<> {
        co_await ResourceDiagnosticsDialog::present(parent, std::move(shown));
        finished = true;
    }(&host, view, done);
    QPushButton* open = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == t("resourceDiagnosticsDialog"))
                open = w->findChild<QPushButton*>(t("diagnosticsOpen"));
        return open != nullptr;
    }, kWaitGuardMs));
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, kWaitGuardMs));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->recordId, SqlValue(7));
    EXPECT_FALSE(dialogShownWhenOpened);
}

}  // namespace

/*
 * Opens the column filter dialog from a preset, works its inputs like a user and checks what the
 * awaited result holds. editFilter gives a task that ends only when the dialog closes, so each
 * round starts the task, finds the window by its object name, drives it, closes it and then runs
 * the task to its end. The result is either a list of filters for the column or nothing, which
 * means that no change is to be made. One test goes through stored and typed values, the other
 * through the operator list, the hints and the moment a message disappears. The default locale is
 * fixed for both, because dates are shown and read in its form.
 */
#include "presentation/widgets/presets/column_filter_dialog.h"

#include "preset_test_support.h"
#include "support/coro_wait.h"
#include "support/gtest_printers.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// One column for each kind of value that the dialog treats in its own way: text, number, date,
// date-time and date-time with a zone.
EntityMeta entity() {
    return testEntity("job", {{"id", "Id", FieldType::Int},
                              {"title", "Title", FieldType::Text},
                              {"qty", "Quantity", FieldType::Int},
                              {"due", "Due", FieldType::Date},
                              {"at", "Starts", FieldType::Datetime},
                              {"zoned", "Meeting", FieldType::DatetimeTz}});
}

// The filter dialog opened from a preset, as a user drives it.
class ColumnFilterDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A default-made QLocale is a copy of the current default. It is kept because setDefault
        // acts on the whole process, and tests that run later must find the old one again.
        m_previous = QLocale();
        // The expected texts depend on this locale: 3/24/2026 is month first, and 2:30 PM uses the
        // 12-hour clock.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        m_parent.resize(800, 600);
        m_parent.show();
    }
    void TearDown() override { QLocale::setDefault(m_previous); }

    // Only the filters vary between cases; the id, entity, name and columns are fixed.
    ViewPreset presetWith(const QList<PresetFilter>& filters) {
        return ViewPreset(3, QStringLiteral("job"), QStringLiteral("All"), {"title", "qty", "due"}, {}, filters);
    }
    static void typeInto(QLineEdit* edit, const QString& text) {
        // An input can be prefilled. Without clearing, typing 10 into a From that holds 5 would
        // not give 10, and the range case would test another number.
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void chooseEntry(QComboBox* box, const QString& label) {
        const int index = box->findText(label);
        ASSERT_GE(index, 0) << label.toStdString();
        box->setCurrentIndex(index);
        // Qt sends activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand to reach code that listens to it.
        emit box->activated(index);
    }

    QLocale m_previous;
    QWidget m_parent;
};

// Each case goes through the same stages: stored filters open the dialog, the start state is
// compared, the user's steps are played, and Apply either closes the dialog with filters or leaves
// it open with a message.
TEST_F(ColumnFilterDialogTest, StartStateInputAndApplyGiveTheStoredForms) {
    struct Case {
        const char* name;
        const char* column;
        QList<PresetFilter> stored;
        // The start: the operator entry shown and the three inputs.
        QString startEntry;
        // All three inputs are compared whatever the mode, so a value prefilled in an input that
        // the current operator does not use is noticed too.
        QString startValue, startFrom, startTo;
        // What the user does: an entry chosen, texts typed (none: untouched).
        std::optional<QString> choose;
        // An absent text leaves the input alone, while a present one replaces its content, even if
        // it is only blanks.
        std::optional<QString> value, from, to;
        // The dialog stays open with this message, or closes with this result.
        std::optional<QString> error;
        // With no error expected, an absent result means that Apply closed the dialog without a
        // change, as for a Value of blanks.
        std::optional<QList<PresetFilter>> result;
    };
    const QList<PresetFilter> none;
    // Between is chosen at the start only if both a Gte and an Lte filter are stored; a lone Gte
    // of 5 opens as its own operator, with 5 in Value and in From. A number bound is trimmed at
    // its ends but otherwise stored as typed: " 1 000,5 " becomes "1 000,5" and passes as a lower
    // bound for 2000. A bound that is no number gives the same message as a reversed range. Dates
    // are turned into their storage form, so 3/24/2026 becomes 2026-03-24, except under Contains,
    // where a part such as 2026-04 must stay possible.
    const Case cases[] = {
        {"text opens with Contains, %abc% shown and stored as abc",
         "title",
         {filter("title", FilterOp::Like, "%abc%")},
         "Contains",
         "abc",
         "",
         "",
         {},
         {},
         {},
         {},
         {},
         QList<PresetFilter>{filter("title", FilterOp::Like, "abc")}},
        {"typed %x% is stored without its wrapper",
         "title",
         none,
         "Contains",
         "",
         "",
         "",
         {},
         "%x%",
         {},
         {},
         {},
         QList<PresetFilter>{filter("title", FilterOp::Like, "x")}},
        {"number range opens from gte and lte",
         "qty",
         {filter("qty", FilterOp::Gte, "5"), filter("qty", FilterOp::Lte, "10")},
         "Between (inclusive)",
         "",
         "5",
         "10",
         {},
         {},
         {},
         {},
         {},
         QList<PresetFilter>{filter("qty", FilterOp::Gte, "5"), filter("qty", FilterOp::Lte, "10")}},
        {"only one bound opens that filter alone, From prefilled",
         "qty",
         {filter("qty", FilterOp::Gte, "5")},
         "Greater than or equal",
         "5",
         "5",
         "",
         {},
         {},
         {},
         {},
         {},
         QList<PresetFilter>{filter("qty", FilterOp::Gte, "5")}},
        {"From 10 To 5",
         "qty",
         {filter("qty", FilterOp::Gte, "5"), filter("qty", FilterOp::Lte, "10")},
         "Between (inclusive)",
         "",
         "5",
         "10",
         {},
         {},
         "10",
         "5",
         QStringLiteral("The lower boundary must not exceed the upper boundary"),
         {}},
        {"From abc",
         "qty",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("Between (inclusive)"),
         {},
         "abc",
         "5",
         QStringLiteral("The lower boundary must not exceed the upper boundary"),
         {}},
        {"an empty boundary",
         "qty",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("Between (inclusive)"),
         {},
         "1",
         {},
         QStringLiteral("Enter both range boundaries"),
         {}},
        {"blanks and a comma in numbers",
         "qty",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("Between (inclusive)"),
         {},
         " 1 000,5 ",
         "2000",
         {},
         QList<PresetFilter>{filter("qty", FilterOp::Gte, "1 000,5"), filter("qty", FilterOp::Lte, "2000")}},
        {"date abc", "due", none, "Equals", "", "", "", {}, "abc", {}, {}, QStringLiteral("Invalid date"), {}},
        {"readable date stored as year-month-day",
         "due",
         none,
         "Equals",
         "",
         "",
         "",
         {},
         "3/24/2026",
         {},
         {},
         {},
         QList<PresetFilter>{filter("due", FilterOp::Eq, "2026-03-24")}},
        {"stored date shown in the display form",
         "due",
         {filter("due", FilterOp::Lt, "2026-03-24")},
         "Less than",
         "3/24/2026",
         "",
         "",
         {},
         {},
         {},
         {},
         {},
         QList<PresetFilter>{filter("due", FilterOp::Lt, "2026-03-24")}},
        {"date range",
         "due",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("Between (inclusive)"),
         {},
         "3/1/2026",
         "2/1/2026",
         QStringLiteral("The lower boundary must not exceed the upper boundary"),
         {}},
        {"date Contains 2026-04 as typed",
         "due",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("Contains"),
         "2026-04",
         {},
         {},
         {},
         QList<PresetFilter>{filter("due", FilterOp::Like, "2026-04")}},
        {"date In list checked as one date",
         "due",
         none,
         "Equals",
         "",
         "",
         "",
         QStringLiteral("In list (comma-separated)"),
         "3/24/2026, 3/25/2026",
         {},
         {},
         QStringLiteral("Invalid date"),
         {}},
        {"date-time stored with milliseconds",
         "at",
         none,
         "Equals",
         "",
         "",
         "",
         {},
         "3/24/2026 14:30",
         {},
         {},
         {},
         QList<PresetFilter>{filter("at", FilterOp::Eq, "2026-03-24T14:30:00.000")}},
        {"date-time unreadable",
         "at",
         none,
         "Equals",
         "",
         "",
         "",
         {},
         "soon",
         {},
         {},
         QStringLiteral("Invalid date and time"),
         {}},
        {"zoned value in its storage form",
         "zoned",
         none,
         "Equals",
         "",
         "",
         "",
         {},
         "05.06.2026 10:00 (UTC+2)",
         {},
         {},
         {},
         QList<PresetFilter>{filter("zoned", FilterOp::Eq, "2026-06-05T10:00:00+02:00")}},
        {"Empty stores no value",
         "qty",
         {filter("qty", FilterOp::Eq, "4")},
         "Equals",
         "4",
         "",
         "",
         QStringLiteral("Empty"),
         {},
         {},
         {},
         {},
         QList<PresetFilter>{filter("qty", FilterOp::IsNull, nullptr)}},
        {"an empty Value changes nothing",
         "title",
         {filter("title", FilterOp::Eq, "a")},
         "Equals",
         "a",
         "",
         "",
         {},
         "   ",
         {},
         {},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto task = ColumnFilterDialog::editFilter(&m_parent, entity(), presetWith(c.stored), QLatin1String(c.column));
        // The dialog opens while the task is still pending, so it is looked up among the windows
        // and not taken from a return value.
        auto* dialog = waitForWindow<ColumnFilterDialog>(QStringLiteral("columnFilterDialog"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->operatorBox()->currentText(), c.startEntry);
        EXPECT_EQ(dialog->rangeMode(), c.startEntry == QStringLiteral("Between (inclusive)"));
        EXPECT_EQ(dialog->valueInput()->text(), c.startValue);
        EXPECT_EQ(dialog->fromInput()->text(), c.startFrom);
        EXPECT_EQ(dialog->toInput()->text(), c.startTo);

        // The operator comes first, because choosing an entry can clear or disable inputs and
        // switch between Value and the range; texts typed earlier could be lost.
        if (c.choose) chooseEntry(dialog->operatorBox(), *c.choose);
        if (c.value) typeInto(dialog->valueInput(), *c.value);
        if (c.from) typeInto(dialog->fromInput(), *c.from);
        if (c.to) typeInto(dialog->toInput(), *c.to);
        QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
        if (c.error) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(dialog->errorText(), *c.error);
            // After a refused Apply the dialog is still open and the task still waits. Cancel
            // closes it, otherwise the run to the end below would have nothing to end it.
            dialog->cancelButton()->click();
        }
        const auto outcome = runToEnd(std::move(task));
        ASSERT_FALSE(outcome.error);
        // Two optionals are nested: the outer one says that the task finished with a value, the
        // inner one whether that value is a list of filters or no change.
        ASSERT_TRUE(outcome.value.has_value());
        // A case with an error was closed by Cancel, so it must give no change whatever was typed.
        EXPECT_EQ(*outcome.value, c.error ? std::nullopt : c.result);
    }
}

TEST_F(ColumnFilterDialogTest, OperatorsHintsAndErrorClearing) {
    struct Case {
        const char* column;
        int entries;
        QString hint;
    };
    // Text has 11 operators and no range; the other kinds have 12. The hint shows the form in
    // which a value can be typed, and for a zoned value it does not follow the locale: day first,
    // with the offset in brackets.
    const Case cases[] = {
        {"title", 11, ""},
        {"qty", 12, ""},
        {"due", 12, "3/24/2026"},
        {"at", 12, "3/24/2026 2:30 PM"},
        {"zoned", 12, "05.06.2026 10:00 (UTC+2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        auto task = ColumnFilterDialog::editFilter(&m_parent, entity(), presetWith({}), QLatin1String(c.column));
        auto* dialog = waitForWindow<ColumnFilterDialog>(QStringLiteral("columnFilterDialog"));
        ASSERT_NE(dialog, nullptr);
        // The title carries the field's label, not its key: for qty it reads "Filter: Quantity".
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Filter: ") + entity().field(QLatin1String(c.column)).label);
        ASSERT_EQ(dialog->operatorBox()->count(), c.entries);
        EXPECT_EQ(dialog->operatorBox()->itemText(0), QStringLiteral("Equals"));
        // The range entry comes after Not empty, so the first 11 entries have the same places in
        // every column.
        EXPECT_EQ(dialog->operatorBox()->itemText(10), QStringLiteral("Not empty"));
        if (c.entries == 12) {
            EXPECT_EQ(dialog->operatorBox()->itemText(11), QStringLiteral("Between (inclusive)"));
        }
        // Equals takes a single value, so the hint of the Value input is the one to compare.
        chooseEntry(dialog->operatorBox(), QStringLiteral("Equals"));
        EXPECT_EQ(dialog->valueInput()->placeholderText(), c.hint);

        // A shown message goes at the next keystroke.
        if (c.entries == 12) {
            chooseEntry(dialog->operatorBox(), QStringLiteral("Between (inclusive)"));
            // Both bounds are still empty, which is the quickest way to get a message on the
            // screen.
            QTest::mouseClick(dialog->applyButton(), Qt::LeftButton);
            EXPECT_EQ(dialog->errorText(), QStringLiteral("Enter both range boundaries"));
            // One key is enough: the message goes although From is still empty, as the bounds are
            // not checked again before the next Apply.
            QTest::keyClicks(dialog->toInput(), QStringLiteral("1"));
            EXPECT_EQ(dialog->errorText(), QString());
        }
        // Empty and Not empty clear and disable Value.
        chooseEntry(dialog->operatorBox(), QStringLiteral("Equals"));
        // Something has to be in the input first, or the check that Not empty clears it would
        // prove nothing.
        QTest::keyClicks(dialog->valueInput(), QStringLiteral("x"));
        chooseEntry(dialog->operatorBox(), QStringLiteral("Not empty"));
        EXPECT_EQ(dialog->valueInput()->text(), QString());
        EXPECT_FALSE(dialog->valueInput()->isEnabled());
        // Closing without Apply ends the task with no change, even though Not empty was chosen.
        dialog->reject();
        const auto outcome = runToEnd(std::move(task));
        ASSERT_TRUE(outcome.value.has_value());
        EXPECT_EQ(*outcome.value, std::nullopt);
    }
}

}  // namespace

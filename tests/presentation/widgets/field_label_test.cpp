/*
 * Checks that a label too long for its place is shortened with an ellipsis and that the full text
 * can then be read as a tooltip anywhere over its editor. FormRow builds a real, shown form, and
 * resizing that form is what moves the label between cut and uncut. The label knows its own state
 * at once, while the wrapper learns it later through the event loop, so settle() has to run
 * between a resize and a question to the wrapper. Hovering is played by a help event sent to the
 * button, which leaves the real mouse pointer out of it.
 */
#include "presentation/widgets/field_label.h"
#include "presentation/widgets/field_label_tooltip.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

const QString kLongLabel = QStringLiteral("Delivery address for invoices and reminders");

// A form row whose first quarter is a wrapped editor: the label above a text
// field with a button beside it.
struct FormRow {
    // The wrapper gets one stretch part of four, so at a width of 400 the label has roughly 100
    // pixels. Adding widgets to the layouts hands them to parents below `form`, which is a value
    // member; the raw pointers here own nothing and are valid only as long as the FormRow.
    explicit FormRow(const QString& text, int width) {
        auto* editor = new QWidget;
        auto* column = new QVBoxLayout(editor);
        column->setContentsMargins(0, 0, 0, 0);
        label = new FieldLabel(text);
        column->addWidget(label);
        auto* line = new QHBoxLayout;
        edit = new QLineEdit;
        button = new QToolButton;
        button->setText(QStringLiteral("..."));
        line->addWidget(edit);
        line->addWidget(button);
        column->addLayout(line);
        wrapper = new FieldLabelTooltip(text, editor);
        auto* row = new QHBoxLayout(&form);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(wrapper, 1);
        row->addStretch(3);
        form.resize(width, 80);
        form.show();
        settle();
    }

    // The second round gives work that was queued during the first, such as a report posted by the
    // layout pass, its chance to run.
    static void settle() {
        QApplication::processEvents();
        QApplication::processEvents();
    }

    // Rests the mouse over the editor's button; true when the full label
    // shows as a tooltip.
    bool hoverShowsLabel() {
        // The tooltip is one per application and may hide with a delay. Without the wait, a tip
        // left from an earlier hover could pass for the answer to this one.
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitGuardMs));
        const QPoint at = button->rect().center();
        QHelpEvent help(QEvent::ToolTip, at, button->mapToGlobal(at));
        QApplication::sendEvent(button, &help);
        return help.isAccepted() && QToolTip::isVisible() && QToolTip::text() == wrapper->label();
    }

    QWidget form;
    FieldLabel* label;
    QLineEdit* edit;
    QToolButton* button;
    FieldLabelTooltip* wrapper;
};

TEST(FieldLabelTest, CutLabelShowsOverTheWholeEditorUntilWidened) {
    FormRow row(kLongLabel, 400);
    // Guards the premise: with a font narrow enough for the text to fit, the checks below would
    // say nothing about cutting.
    ASSERT_LT(row.label->width(), row.label->sizeHint().width());
    EXPECT_TRUE(row.label->isTruncated());
    EXPECT_TRUE(row.label->shownText().endsWith(QChar(0x2026)));
    EXPECT_TRUE(row.wrapper->isLabelCut());
    EXPECT_TRUE(row.hoverShowsLabel());

    // A quarter of this width is the label's full width plus 25 pixels, which leaves room for the
    // layout's spacing.
    row.form.resize(4 * row.label->sizeHint().width() + 100, 80);
    FormRow::settle();
    EXPECT_FALSE(row.label->isTruncated());
    EXPECT_EQ(row.label->shownText(), kLongLabel);
    EXPECT_FALSE(row.wrapper->isLabelCut());
    EXPECT_FALSE(row.hoverShowsLabel());
}

TEST(FieldLabelTest, LabelThatFitsNeverHasATooltip) {
    FormRow row(QStringLiteral("Name"), 800);
    // The spy is attached after the first layout, so it counts only what growing from 800 to 900
    // causes.
    QSignalSpy changes(row.wrapper, &FieldLabelTooltip::labelCutChanged);
    row.form.resize(900, 80);
    FormRow::settle();
    EXPECT_FALSE(row.label->isTruncated());
    EXPECT_FALSE(row.wrapper->isLabelCut());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(row.hoverShowsLabel());
}

// The wrapper learns the state after the layout pass, and only while the
// label is still shown.
TEST(FieldLabelTest, ReportsAfterLayoutAndOnlyWhileShown) {
    FormRow row(kLongLabel, 4000);
    ASSERT_FALSE(row.wrapper->isLabelCut());

    row.form.resize(400, 80);
    // No events have run since the resize: the label has already been laid out anew, but the
    // wrapper still holds its old answer.
    EXPECT_TRUE(row.label->isTruncated());
    EXPECT_FALSE(row.wrapper->isLabelCut());
    FormRow::settle();
    EXPECT_TRUE(row.wrapper->isLabelCut());

    row.form.resize(4000, 80);
    // Hiding comes before the events are processed, so the report of the wider label is dropped
    // and the wrapper keeps the answer it had at 400.
    row.form.hide();
    FormRow::settle();
    EXPECT_TRUE(row.wrapper->isLabelCut());
}

TEST(FieldLabelTest, LabelOutsideAWrapperCutsAndReportsNothing) {
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* label = new FieldLabel(kLongLabel);
    layout->addWidget(label);
    // It carries the same text as the label, so only the parent chain, not the text, can tell that
    // the two do not belong together.
    FieldLabelTooltip unrelated(kLongLabel, new QLineEdit);
    form.resize(90, 40);
    form.show();
    unrelated.show();
    FormRow::settle();
    EXPECT_TRUE(label->isTruncated());
    EXPECT_TRUE(label->shownText().endsWith(QChar(0x2026)));
    EXPECT_EQ(FieldLabelTooltip::maybeOf(label), nullptr);
    EXPECT_FALSE(unrelated.isLabelCut());
}

TEST(FieldLabelTest, EmptyLabelAndZeroWidthAreNotCut) {
    FormRow empty(QString(), 400);
    EXPECT_FALSE(empty.label->isTruncated());
    EXPECT_FALSE(empty.wrapper->isLabelCut());
    EXPECT_FALSE(empty.hoverShowsLabel());

    FormRow zero(kLongLabel, 400);
    // The fixed width overrides the layout, so the label is 0 wide while the form stays at 400.
    // Text with no room at all counts as cut, unlike the empty text above.
    zero.label->setFixedWidth(0);
    FormRow::settle();
    EXPECT_EQ(zero.label->width(), 0);
    EXPECT_TRUE(zero.label->isTruncated());
    EXPECT_TRUE(zero.wrapper->isLabelCut());
}

}  // namespace

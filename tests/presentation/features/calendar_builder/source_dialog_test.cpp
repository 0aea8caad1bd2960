/*
 * Drives the calendar source, layout and name dialogs as a user would, through clicks, picks and
 * key strokes on widgets found by object name. Except for the name prompt, a test builds its
 * dialog over a shown host widget, from a stored record or from none, then reads the controls or
 * the draft held by the dialog's form. The source dialog tests share a registry of two tables, of
 * which one has date fields and the other has none. The name prompt hands back its answer as a
 * return value, so its user input is scripted before it opens.
 */
#include "presentation/features/calendar_builder/card_field_selector.h"
#include "presentation/features/calendar_builder/layout_dialog.h"
#include "presentation/features/calendar_builder/source_dialog.h"
#include "presentation/features/calendar_builder/text_prompt_dialog.h"
#include "support/answer_soon.h"
#include "support/utf8_text.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The label is the name in upper case, so an expected text such as "ENDS" proves that a list shows
// the label and not the field name "ends".
FieldMeta field(const char* name, FieldType type) {
    FieldMeta f;
    f.name = t(name);
    f.label = t(name).toUpper();
    f.type = type;
    return f;
}

EntityMeta table(const char* key, QList<FieldMeta> fields) {
    EntityMeta e;
    e.entityKey = t(key);
    e.tableName = t(key);
    e.title = t(key);
    e.primaryKey = t("id");
    e.keyField = t("id");
    e.fields = std::move(fields);
    return e;
}

// a_visits has two Datetime fields to choose a start and an end from. b_notes has a single Text
// field, so picking it leaves nothing to start from.
MetaRegistry registry() {
    MetaRegistry r;
    r.insert(t("a_visits"), table("a_visits", {field("starts", FieldType::Datetime), field("ends", FieldType::Datetime),
                                               field("minutes", FieldType::Int), field("done", FieldType::Bool),
                                               field("client", FieldType::Text), field("topic", FieldType::Text)}));
    r.insert(t("b_notes"), table("b_notes", {field("body", FieldType::Text)}));
    return r;
}

class CalendarDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_host.resize(900, 700);
        m_host.show();
    }
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. A missing
    // widget is reported under its object name and the null pointer still goes back to the caller.
    template <typename W>
    static W* in(QWidget* dialog, const char* name) {
        W* w = dialog->findChild<W*>(t(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    // Picks the entry by its stored data, so tests do not depend on the order or wording of the
    // list. A failed ASSERT here leaves only this helper, not the test that called it.
    static void choose(QComboBox* combo, const QVariant& data) {
        const int index = combo->findData(data);
        ASSERT_GE(index, 0) << qPrintable(data.toString());
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // it is emitted by hand for code that listens to it.
        emit combo->activated(index);
    }
    QWidget m_host;
};

TEST_F(CalendarDialogsTest, StandAloneDisablesEndAndDurationAndTablesWithoutDatesCannotSave) {
    CalendarSourceMeta stored;
    stored.id = 3;
    stored.entityKey = t("a_visits");
    stored.startField = t("starts");
    stored.endField = t("ends");
    stored.durationField = t("minutes");
    stored.allDayField = t("done");
    // A template made of one placeholder is shown as that field's label, here "TOPIC".
    stored.titleTemplate = t("{{topic}}");
    stored.filterJson = t(R"({"field":"client","op":"equals","value":"Ann"})");
    SourceDialog dialog(registry(), stored, &m_host);
    dialog.show();
    auto* end = in<QComboBox>(&dialog, "sourceEnd");
    auto* duration = in<QComboBox>(&dialog, "sourceDuration");
    EXPECT_TRUE(end->isEnabled());
    EXPECT_EQ(end->currentText(), t("ENDS"));
    EXPECT_EQ(in<QComboBox>(&dialog, "sourceDayFlag")->currentText(), t("DONE"));
    EXPECT_EQ(in<QComboBox>(&dialog, "sourceTitle")->currentText(), t("TOPIC"));
    EXPECT_TRUE(in<QLineEdit>(&dialog, "sourceFilterValue")->isVisible());
    EXPECT_EQ(in<QLineEdit>(&dialog, "sourceFilterValue")->text(), t("Ann"));

    // Standing alone does more than disable the two lists: it also resets both to "Not set",
    // although the record came with "ends" and "minutes".
    QTest::mouseClick(in<QPushButton>(&dialog, "sourceStandAlone"), Qt::LeftButton);
    EXPECT_FALSE(end->isEnabled());
    EXPECT_FALSE(duration->isEnabled());
    EXPECT_EQ(end->currentText(), t("Not set"));
    EXPECT_EQ(duration->currentText(), t("Not set"));
    QTest::mouseClick(in<QPushButton>(&dialog, "sourceTimeline"), Qt::LeftButton);
    EXPECT_TRUE(end->isEnabled());
    // Going back to the timeline enables the end again but does not bring back the earlier pick
    // "ENDS".
    EXPECT_EQ(end->currentText(), t("Not set"));

    // "Field is not empty" hides the value; "No filter" hides the field.
    auto* condition = in<QComboBox>(&dialog, "sourceCondition");
    choose(condition, t("is_not_empty"));
    EXPECT_FALSE(in<QLineEdit>(&dialog, "sourceFilterValue")->isVisible());
    EXPECT_TRUE(in<QComboBox>(&dialog, "sourceFilterField")->isVisible());
    choose(condition, t("none"));
    EXPECT_FALSE(in<QComboBox>(&dialog, "sourceFilterField")->isVisible());

    auto* save = in<QPushButton>(&dialog, "acceptButton");
    EXPECT_TRUE(save->isEnabled());
    choose(in<QComboBox>(&dialog, "sourceTable"), t("b_notes"));
    // The start list offers no entry for b_notes, whose one field is Text, and without a start the
    // source cannot be saved.
    EXPECT_EQ(in<QComboBox>(&dialog, "sourceStart")->count(), 0);
    EXPECT_FALSE(save->isEnabled());
    choose(in<QComboBox>(&dialog, "sourceTable"), t("a_visits"));
    EXPECT_TRUE(save->isEnabled());
    // The title is chosen afresh after a change of table: "client" is the first Text field of
    // a_visits, and the stored "topic" does not return. The filter condition, in contrast, stays
    // at "none".
    EXPECT_EQ(in<QComboBox>(&dialog, "sourceTitle")->currentText(), t("CLIENT"));
    EXPECT_EQ(condition->currentData().toString(), t("none"));
}

TEST_F(CalendarDialogsTest, ChipsCycleAndShareTheLabelMark) {
    SourceDialog dialog(registry(), std::nullopt, &m_host);
    dialog.show();
    auto* primary = in<CardFieldSelector>(&dialog, "cardPicker0");
    auto* secondary = in<CardFieldSelector>(&dialog, "cardPicker1");
    const QString client = t("client");
    ASSERT_TRUE(primary->chip(client));
    QStringList states;
    for (int tap = 0; tap < 3; ++tap) {
        QTest::mouseClick(primary->chip(client), Qt::LeftButton);
        // Each entry pairs the state the selector reports with the chip's own "chipState"
        // property, so the test fails if the two drift apart. Starting from off, three taps give
        // on, labelled and off again.
        states << primary->chipState(client) + t("/") + primary->chip(client)->property("chipState").toString();
    }
    EXPECT_EQ(states, (QStringList{t("on/on"), t("labelled/labelled"), t("off/off")}));

    // Labelled in the primary line: the double check shows wherever it is on.
    QTest::mouseClick(secondary->chip(client), Qt::LeftButton);
    QTest::mouseClick(primary->chip(client), Qt::LeftButton);
    QTest::mouseClick(primary->chip(client), Qt::LeftButton);
    EXPECT_EQ(primary->chipState(client), t("labelled"));
    // The secondary chip was tapped once, which alone would make it "on". It reads "labelled"
    // because the second tap on the primary chip put the field in the label list that the pickers
    // share.
    EXPECT_EQ(secondary->chipState(client), t("labelled"));
    // Switching it on in another picker takes it out of the label list.
    auto* badges = in<CardFieldSelector>(&dialog, "cardPicker3");
    QTest::mouseClick(badges->chip(client), Qt::LeftButton);
    EXPECT_EQ(primary->chipState(client), t("on"));
    EXPECT_EQ(secondary->chipState(client), t("on"));
    QTest::mouseClick(badges->chip(t("topic")), Qt::LeftButton);
    // The draft keeps a list per picker: picker 0 fills the title, 1 the subtitle and 3 the
    // badges. "client" stays in all three, while the label list is empty after the tap in the
    // badges.
    const CalendarCardSettings card = dialog.form().draft().card;
    EXPECT_EQ(card.titleFields, QStringList{client});
    EXPECT_EQ(card.subtitleFields, QStringList{client});
    EXPECT_EQ(card.badgeFields, (QStringList{client, t("topic")}));
    EXPECT_TRUE(card.labelFields.isEmpty());
}

TEST_F(CalendarDialogsTest, CardKeepsPathsThatAreNotOffered) {
    CalendarSourceMeta stored;
    stored.entityKey = t("a_visits");
    stored.startField = t("starts");
    stored.titleTemplate = t("{{client}}");
    // "gone.path" is not a field of a_visits, so it stands for a stored path that the dialog
    // cannot offer as a chip.
    stored.cardJson = t(R"({"title_fields":["gone.path","client"],"label_fields":["gone.path"]})");
    SourceDialog dialog(registry(), stored, &m_host);
    dialog.show();
    auto* primary = in<CardFieldSelector>(&dialog, "cardPicker0");
    EXPECT_EQ(primary->chip(t("gone.path")), nullptr);
    QTest::mouseClick(primary->chip(t("topic")), Qt::LeftButton);
    const CalendarCardSettings card = dialog.form().draft().card;
    // The unknown path keeps its place at the front and the newly tapped "topic" goes to the end.
    // Rebuilding the list from the visible chips alone would lose "gone.path" here and in the
    // labels.
    EXPECT_EQ(card.titleFields, (QStringList{t("gone.path"), t("client"), t("topic")}));
    EXPECT_EQ(card.labelFields, QStringList{t("gone.path")});
}

TEST_F(CalendarDialogsTest, LayoutDialogOffersOnlyItsChoicesAndKeepsAStoredStep) {
    CalendarViewMeta view;
    view.defaultMode = CalendarMode::Shift;
    // The test expects a stored step of 20 to be both shown and kept in the draft until another
    // step is picked.
    view.slotMinutes = 20;
    view.settingsJson = t(R"({"week_layout":"compact_cards","month_layout":"agenda_list"})");
    LayoutDialog dialog(view, &m_host);
    dialog.show();
    auto* mode = in<QComboBox>(&dialog, "layoutMode");
    EXPECT_EQ(mode->count(), 8);
    // A stored Shift mode is presented as "Day", and the stored "compact_cards" week layout as
    // "Agenda by day".
    EXPECT_EQ(mode->currentText(), t("Day"));
    EXPECT_EQ(in<QComboBox>(&dialog, "layoutWeek")->count(), 2);
    EXPECT_EQ(in<QComboBox>(&dialog, "layoutWeek")->currentText(), t("Agenda by day"));
    EXPECT_EQ(in<QComboBox>(&dialog, "layoutMonth")->count(), 1);
    EXPECT_EQ(in<QComboBox>(&dialog, "layoutYear")->count(), 1);
    auto* step = in<QComboBox>(&dialog, "layoutStep");
    EXPECT_EQ(step->currentText(), t("20 minutes"));
    EXPECT_EQ(dialog.form().draft().slotMinutes, 20);
    choose(step, qint64(15));
    EXPECT_EQ(dialog.form().draft().slotMinutes, 15);
}

TEST_F(CalendarDialogsTest, NamePromptSavesTheUntrimmedTextAndIgnoresEnter) {
    std::optional<QString> answer;
    bool openAfterEnter = false;
    // The script goes in before ask() is called, because the modal widget it looks up belongs to
    // the prompt that ask() opens.
    answerSoon([&] {
        QWidget* dialog = QApplication::activeModalWidget();
        // A failed ASSERT leaves only this lambda. openAfterEnter then stays false, so the check
        // after the prompt fails as well.
        ASSERT_TRUE(dialog);
        auto* field = dialog->findChild<QLineEdit*>(t("calendarTextPromptField"));
        EXPECT_EQ(dialog->focusWidget(), field);
        EXPECT_EQ(field->text(), t("Calendar"));
        // The field opens with the suggested "Calendar"; selecting it all makes the typed text
        // replace it.
        field->selectAll();
        QTest::keyClicks(field, t("  Rooms "));
        QTest::keyClick(field, Qt::Key_Return);
        // Visibility is noted between the Enter key and the click on the accept button, since
        // after that click it could no longer show whether Enter had closed the prompt.
        openAfterEnter = dialog->isVisible();
        QTest::mouseClick(dialog->findChild<QPushButton*>(t("acceptButton")), Qt::LeftButton);
    });
    answer = TextPromptDialog::ask(&m_host, t("New calendar"), t("Name"), t("Calendar"));
    EXPECT_TRUE(openAfterEnter);
    // Two spaces before and one after "Rooms" must survive, so the prompt hands over the text
    // exactly as typed.
    EXPECT_EQ(answer, t("  Rooms "));
}

}  // namespace

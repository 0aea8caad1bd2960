/*
 * Exercises the visual formula builder and the small dialogs it opens, by clicking its block
 * buttons and comparing the chips, the generated SQL and the saved result. A block may open a
 * modal question that holds up the click until it is answered, so the answer helpers register
 * their reply before the press that triggers it. fields() supplies one field each of date, zoned
 * date-time, integer and text type, because the type decides which questions and SQL follow. The
 * later tests cover the Fields tab, the sizes chosen for a screen, and whether texts fit in both
 * languages and themes.
 */
#include "application/builder/formula_token_catalog.h"
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/date_math_options_dialog.h"
#include "presentation/features/builder/date_modifiers_dialog.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/features/builder/formula_fields_tab.h"
#include "presentation/features/builder/formula_prompt_dialog.h"
#include "presentation/features/builder/formula_tab_chip.h"
#include "presentation/features/builder/path_node_tree_view.h"
#include "presentation/features/builder/path_picker_dialog.h"
#include "presentation/features/builder/responsive_dialog_split.h"
#include "presentation/features/builder/token_button.h"
#include "when_modal.h"
#include "support/utf8_text.h"

#include <QComboBox>
#include <QDir>
#include <QTranslator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace builder;

namespace {

FieldRow field(const char* name, const char* label, const char* type) {
    FieldRow f;
    f.name = t(name);
    f.label = t(label);
    f.type = t(type);
    return f;
}

// The order matters: answerField(0) picks "Due" and answerField(1) picks "Stamp" by their position
// in the prompt.
QList<FieldRow> fields() {
    return {field("due", "Due", "date"), field("stamp", "Stamp", "datetime_tz"), field("qty", "Qty", "int"),
            field("title", "Title", "text")};
}

// Large enough for the builder and the code to stand side by side instead of on tabs.
const QSize kWideFormulaWindow(1600, 1000);

// The button labelled `label` on the tab page `tab` (0 Fields ... 3 Text/Date).
TokenButton* button(FormulaBuilderDialog& d, int tab, const QString& label) {
    // The page must be the current one before its button can be clicked. The search stays within
    // that page, so the same label on another tab cannot be picked up.
    d.selectTab(tab);
    auto* pages = d.findChild<QStackedWidget*>();
    for (TokenButton* b : pages->widget(tab)->findChildren<TokenButton*>())
        if (b->text() == label) return b;
    // gtest's ASSERT macros return without a value and cannot be used in a function that returns a
    // pointer. The failure is recorded here, and press() skips the click on null.
    ADD_FAILURE() << "no button " << label.toStdString();
    return nullptr;
}

void press(FormulaBuilderDialog& d, int tab, const char* label) {
    if (TokenButton* b = button(d, tab, t(label))) QTest::mouseClick(b, Qt::LeftButton);
}

// Answers the value prompt with `text`.
void answerValue(const char* text) {
    // Call this before the press that opens the prompt. The text is captured by value because the
    // callback runs after this function has returned.
    whenModal(QStringLiteral("formulaValuePrompt"), [text = t(text)](QWidget* w) {
        auto* d = static_cast<FormulaPromptDialog*>(w);
        QTest::keyClicks(d->valueEdit(), text);
        d->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
}

void answerField(int index) {
    whenModal(QStringLiteral("formulaFieldPrompt"), [index](QWidget* w) {
        auto* d = static_cast<FormulaPromptDialog*>(w);
        d->fieldCombo()->setCurrentIndex(index);
        d->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
}

// Answers the "Date/time + number" question: unit and kind by their SQL
// names, or Cancel with an empty unit. `offered` gets the number of result
// kinds shown.
void answerDateMath(const char* unit, const char* kind, int* offered = nullptr) {
    whenModal(QStringLiteral("dateMathOptionsDialog"), [unit = t(unit), kind = t(kind), offered](QWidget* w) {
        auto* d = static_cast<DateMathOptionsDialog*>(w);
        // Counted before the Cancel branch, so a cancelled question reports its kinds too. The
        // pointer is written when the dialog opens, so its target must still exist during the
        // press.
        if (offered) *offered = d->resultCombo()->count();
        if (unit.isEmpty()) {
            d->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
            return;
        }
        // Looks up the item data, which holds the SQL name, and not the shown text, which is
        // translated.
        d->unitCombo()->setCurrentIndex(d->unitCombo()->findData(unit));
        d->resultCombo()->setCurrentIndex(d->resultCombo()->findData(kind));
        d->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    });
}

QStringList chipLabels(FormulaBuilderDialog& d) {
    QStringList out;
    for (const FormulaToken& token : d.tokens()) out << token.label;
    return out;
}

}  // namespace

TEST(FormulaBuilderDialogTest, ChipsAndCodeFollowTheBlocks) {
    struct Case {
        const char* name;
        std::optional<QString> initial;
        std::function<void(FormulaBuilderDialog&)> act;
        const char* code;
        // What result() holds after Save is clicked; nullopt means that nothing was saved and the
        // dialog is still open.
        std::optional<QString> saved;
    } cases[] = {
        {"initial expression as one chip, blocks after one blank", t("  {t}.\"qty\" * 2 "),
         [](FormulaBuilderDialog& d) {
             // An initial expression is not split into blocks: it becomes a single chip, with the
             // blanks around it dropped.
             EXPECT_EQ(d.tokens().size(), 1);
             press(d, 1, "+");
             press(d, 1, "Null");
         },
         R"({t}."qty" * 2 + NULL)", t(R"({t}."qty" * 2 + NULL)")},
        {"nothing to save keeps the dialog open", std::nullopt, [](FormulaBuilderDialog&) {}, "", std::nullopt},
        {"if then field = value normalised with one END", std::nullopt,
         [](FormulaBuilderDialog& d) {
             // The blocks read: If Qty > 2 Then Title = 'it's'. After Then the code keeps only the
             // value, so "Title =" disappears, the quote inside the text is doubled and one END is
             // added.
             press(d, 2, "If");
             press(d, 0, "Qty");
             press(d, 2, ">");
             answerValue("2");
             press(d, 1, "Number");
             press(d, 2, "Then");
             press(d, 0, "Title");
             press(d, 2, "=");
             answerValue("it's");
             press(d, 3, "Text");
         },
         R"(CASE WHEN {t}."qty" > 2 THEN 'it''s' END)", t(R"(CASE WHEN {t}."qty" > 2 THEN 'it''s' END)")},
        {"two CASE and no END", std::nullopt,
         [](FormulaBuilderDialog& d) {
             for (const char* word : {"If", "Not", "Then", "If", "Not", "Then"}) press(d, 2, word);
         },
         // Save normalises the built code once more, which closes the second CASE.
         "CASE WHEN NOT THEN CASE WHEN NOT THEN END", t("CASE WHEN NOT THEN CASE WHEN NOT THEN END END")},
        {"removing a chip brings the code in step", std::nullopt,
         [](FormulaBuilderDialog& d) {
             // The ABS() button contributes only "ABS(". Deleting the first chip takes away the
             // lone "(" and the code is built again from the two chips left; the bracket that
             // remains open is saved as it is.
             press(d, 1, "(");
             press(d, 1, "ABS()");
             press(d, 0, "Qty");
             QTest::mouseClick(d.chipStrip()->findChildren<QToolButton*>(QStringLiteral("formulaChipDelete"))[0],
                               Qt::LeftButton);
         },
         R"(ABS( {t}."qty")", t(R"(ABS( {t}."qty")")},
        {"hand-edited code kept through chip removal and returned as typed", std::nullopt,
         [](FormulaBuilderDialog& d) {
             press(d, 0, "Qty");
             press(d, 1, "+");
             QPlainTextEdit* editor = d.codePanel()->editor();
             // Typing over the selection goes through real key events and marks the code as edited
             // by hand. After that neither the removed chip nor the added "-" changes the text.
             // Save trims the outer blanks but does not normalise: "= 0" after THEN stays, where
             // code built from blocks would lose its comparison.
             editor->setFocus();
             editor->selectAll();
             QTest::keyClicks(editor, t("  CASE WHEN 1 THEN {t}.\"qty\" = 0 ELSE 1 END  "));
             d.removeToken(0);
             press(d, 1, "-");
         },
         R"(  CASE WHEN 1 THEN {t}."qty" = 0 ELSE 1 END  )", t(R"(CASE WHEN 1 THEN {t}."qty" = 0 ELSE 1 END)")},
        {"clicking and selecting in the code is no edit", std::nullopt,
         [](FormulaBuilderDialog& d) {
             press(d, 0, "Qty");
             QPlainTextEdit* editor = d.codePanel()->editor();
             // A click, Ctrl+A and an arrow key move the cursor or the selection without changing
             // the text. The code therefore still follows the blocks, and "* 3" is appended to it.
             QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
             QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClick(editor, Qt::Key_Right);
             EXPECT_FALSE(d.codeEditedByHand());
             press(d, 1, "*");
             answerValue("3");
             press(d, 1, "Number");
         },
         R"({t}."qty" * 3)", t(R"({t}."qty" * 3)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The braces hold the fields, the initial expression, the path nodes and the extra blocks,
        // in that order.
        FormulaBuilderDialog d({fields(), c.initial, {}, {}}, nullptr, kWideFormulaWindow);
        d.show();
        c.act(d);
        // The code is compared before Save, because saving can still change it by trimming or by
        // adding an END.
        EXPECT_EQ(d.codePanel()->code(), t(c.code));
        QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("saveButton")), Qt::LeftButton);
        EXPECT_EQ(d.result(), c.saved);
        EXPECT_EQ(d.isVisible(), !c.saved.has_value());
    }
}

TEST(FormulaBuilderDialogTest, DateArithmeticIsAskedThroughItsDialog) {
    struct Case {
        const char* name;
        const char* dateButton;  // on the Fields tab, or "Today" on Text/Date
        const char* sign;
        const char* unit;  // empty: Cancel
        const char* kind;
        // A plain date offers two result kinds. The zoned field offers a third, which keeps its
        // offset.
        int kindsOffered;
        // An answered question merges the date, the sign and the number into one chip such as "Due
        // + 3". After Cancel the three chips stay separate, and the code falls back to a date
        // counted in days.
        QStringList chips;
        const char* code;
    } cases[] = {
        {"month as date and time",
         "Due",
         "+",
         "month",
         "datetime",
         2,
         {t("Due + 3")},
         R"(datetime({t}."due", CAST(3 AS INTEGER) || ' month'))"},
        {"cancelled: chips stay, whole days",
         "Due",
         "-",
         "",
         "",
         2,
         {t("Due"), t("-"), t("3")},
         R"(date({t}."due", (-CAST(3 AS INTEGER)) || ' day'))"},
        {"zoned third kind keeps the offset",
         "Stamp",
         "+",
         "hours",
         "datetime_tz",
         3,
         {t("Stamp + 3")},
         R"(datetime(substr({t}."stamp", 1, 19), CAST(3 AS INTEGER) || ' hours') || substr({t}."stamp", 20))"},
        {"today is a date without a zone",
         "Today",
         "+",
         "year",
         "date",
         2,
         {t("Today + 3")},
         R"(date(date('now'), CAST(3 AS INTEGER) || ' year'))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormulaBuilderDialog d({fields(), std::nullopt, {}, {}}, nullptr, kWideFormulaWindow);
        d.show();
        // Compares as QString, since == on the two char pointers would compare addresses and not
        // text.
        press(d, t(c.dateButton) == t("Today") ? 3 : 0, c.dateButton);
        press(d, 1, c.sign);
        int offered = 0;
        // Both replies are registered ahead of the one press that needs them: "Number" first asks
        // for the value, and the finished group of date, sign and number then raises the question
        // about unit and kind.
        answerValue("3");
        answerDateMath(c.unit, c.kind, &offered);
        press(d, 1, "Number");
        EXPECT_EQ(offered, c.kindsOffered);
        EXPECT_EQ(chipLabels(d), c.chips);
        EXPECT_EQ(d.codePanel()->code(), t(c.code));
        // Only the cancelled case goes on from here; its group has no unit chosen yet.
        if (*c.unit) continue;
        // The group is asked about again after the next block.
        bool askedAgain = false;
        whenModal(QStringLiteral("dateMathOptionsDialog"), [&askedAgain](QWidget* w) {
            askedAgain = true;
            w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        });
        // The bracket does not belong to the date group, yet adding it raises the question again.
        // Cancelling once more leaves the earlier SQL as it was, with " )" after it.
        press(d, 1, ")");
        EXPECT_TRUE(askedAgain);
        EXPECT_EQ(d.codePanel()->code(), t(c.code) + t(" )"));
    }
}

// Two dates need no unit or result kind, so no reply is registered here. The difference of the two
// julianday values is cast to a whole number: 5 March minus 1 March gives 4. The chips stay three
// although the SQL wraps them in one expression.
TEST(FormulaBuilderDialogTest, DateMinusDateGivesDaysWithoutAQuestion) {
    FormulaBuilderDialog d({fields(), std::nullopt, {}, {}}, nullptr, kWideFormulaWindow);
    d.show();
    press(d, 0, "Due");
    press(d, 1, "-");
    press(d, 3, "Today");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(d.tokens().size(), 3);
    EXPECT_EQ(d.codePanel()->code(), t(R"(CAST(julianday({t}."due") - julianday(date('now')) AS INTEGER))"));
}

TEST(FormulaBuilderDialogTest, DatePartsAndModifiersAskForTheirField) {
    FormulaBuilderDialog d({fields(), std::nullopt, {}, {}}, nullptr, kWideFormulaWindow);
    d.show();
    // Index 1 is "Stamp". The field becomes part of the block itself, so the chip reads
    // "Year(Stamp)" and its value type is number and no longer a date.
    answerField(1);
    press(d, 3, "Year");
    EXPECT_EQ(d.tokens().last(), (FormulaToken{t("Year(Stamp)"), t(R"(strftime('%Y', {t}."stamp", 'localtime'))"),
                                               FormulaValueType::number}));
    // Cancelled prompts add nothing.
    whenModal(QStringLiteral("formulaFieldPrompt"),
              [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); });
    press(d, 3, "Month");
    // Confirming the value prompt without typing adds no block, the same as Cancel, so the count
    // below is still the one from "Year".
    whenModal(QStringLiteral("formulaValuePrompt"), [](QWidget* w) {
        w->findChild<QPushButton*>(QStringLiteral("okButton"))->click();  // empty
    });
    press(d, 3, "Text");
    EXPECT_EQ(d.tokens().size(), 1);
    // Modifier rows 0, empty and -2: only -2 remains.
    answerField(0);
    whenModal(QStringLiteral("dateModifiersDialog"), [](QWidget* w) {
        auto* dialog = static_cast<DateModifiersDialog*>(w);
        // The dialog starts with one row, so two more make the three that are filled in below.
        dialog->addRow();
        dialog->addRow();
        const QList<QLineEdit*> values = dialog->findChildren<QLineEdit*>(QStringLiteral("dateModifierValue"));
        ASSERT_EQ(values.size(), 3);
        const char* typed[] = {"0", "", "-2"};
        for (int i = 0; i < 3; ++i) {
            // A new row starts with the value "1". It has to be cleared first, because typing the
            // empty text sends no keys and would leave that 1 standing.
            values[i]->selectAll();
            QTest::keyClick(values[i], Qt::Key_Delete);
            QTest::keyClicks(values[i], t(typed[i]));
        }
        dialog->findChild<QPushButton*>(QStringLiteral("saveButton"))->click();
    });
    // One press opens two dialogs in turn, the field prompt and then the modifiers, which is why
    // both replies were registered above.
    press(d, 3, "Date + modifiers");
    ASSERT_EQ(d.tokens().size(), 2);
    // The rows with 0 and with no value are left out of both the label and the SQL. The %+d format
    // writes the sign in front of the number, so -2 gives the modifier "-2 day" and 2 would give
    // "+2 day".
    EXPECT_EQ(d.tokens().last(),
              (FormulaToken{t("Date(Due) -2 day"), t(R"(date({t}."due", printf('%+d day', CAST(-2 AS INTEGER))))"),
                            FormulaValueType::date}));
}

// The dialog keeps at least one row: the delete button is disabled while a single row is left and
// enabled again once there are two.
TEST(DateModifiersDialogTest, LastRowCannotBeDeletedAndUnitsChangeTheirRow) {
    DateModifiersDialog d;
    d.show();
    // Searches anew on each call, because adding or deleting a row changes the set of buttons and
    // an older list would be out of date.
    auto deletes = [&d] { return d.findChildren<QToolButton*>(QStringLiteral("dateModifierDelete")); };
    ASSERT_EQ(deletes().size(), 1);
    EXPECT_FALSE(deletes()[0]->isEnabled());
    QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("dateModifiersAdd")), Qt::LeftButton);
    ASSERT_EQ(deletes().size(), 2);
    EXPECT_TRUE(deletes()[0]->isEnabled());
    auto* unit = d.findChildren<QComboBox*>(QStringLiteral("dateModifierUnit"))[1];
    unit->setCurrentIndex(unit->findData(t("month")));
    // Setting the index from code does not emit activated, so the signal that a user's choice
    // would send is sent here.
    emit unit->activated(unit->currentIndex());
    EXPECT_EQ(d.rows()[1], (DateModifier{t("1"), t("month")}));
    // Deletes the first row. The one that remains must be the second, with its month unit, which
    // shows that the right row went and that the other kept its values.
    QTest::mouseClick(deletes()[0], Qt::LeftButton);
    ASSERT_EQ(deletes().size(), 1);
    EXPECT_EQ(d.rows(), (QList<DateModifier>{{t("1"), t("month")}}));
    EXPECT_FALSE(deletes()[0]->isEnabled());
}

TEST(FormulaBuilderDialogTest, FieldsTabOffersTheTreeOrTheFields) {
    const QList<FormulaToken> extra{{t("i"), t("{i}")}, {t("N"), t("{n}")}};
    // Without nodes: the extra blocks, then one button per field.
    {
        FormulaBuilderDialog d({fields(), std::nullopt, {}, extra}, nullptr, kWideFormulaWindow);
        QStringList labels;
        for (TokenButton* b : d.fieldsTab()->findChildren<TokenButton*>()) labels << b->text();
        // The extra blocks come ahead of the fields, which keep the order of fields().
        EXPECT_EQ(labels, (QStringList{t("i"), t("N"), t("Due"), t("Stamp"), t("Qty"), t("Title")}));
        EXPECT_EQ(d.fieldsTab()->tree(), nullptr);
    }
    // With nodes: the extra blocks and the tree only.
    PathNode collection;
    // The collection has no SQL of its own, so adding it yields a chip with empty text. Its child
    // "Count" carries the subquery and the number type that end up in the token.
    collection.label = t("Orders");
    collection.labelPath = t("Orders");
    collection.dottedPath = t("orders");
    PathNode count;
    count.label = t("Count");
    count.labelPath = t("Orders → Count");
    count.dottedPath = t("orders.__count");
    count.sql = PathSql::text(t("(SELECT COUNT(*) FROM \"order\" WHERE \"order\".\"customer\" = {t}.\"id\")"));
    count.valueType = FormulaValueType::number;
    collection.setChildren({count});
    PathNode qty;
    qty.label = t("Qty");
    qty.labelPath = t("Qty");
    qty.dottedPath = t("qty");
    qty.sql = PathSql::text(t(R"({t}."qty")"));
    qty.valueType = FormulaValueType::number;
    FormulaBuilderDialog d({fields(), std::nullopt, {qty, collection}, extra}, nullptr, kWideFormulaWindow);
    d.show();
    QStringList labels;
    for (TokenButton* b : d.fieldsTab()->findChildren<TokenButton*>()) labels << b->text();
    EXPECT_EQ(labels, (QStringList{t("i"), t("N")}));
    PathNodeTreeView* tree = d.fieldsTab()->tree();
    ASSERT_NE(tree, nullptr);
    // Column 1 of a node holds its add action. Column 0 adds a leaf but expands a node with
    // children.
    EXPECT_EQ(tree->model()->index(1, 1).data(Qt::ToolTipRole).toString(), t("Add this field"));
    auto click = [tree](const QModelIndex& index) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    };
    click(tree->model()->index(0, 0));
    click(tree->model()->index(1, 1));  // the collection itself: an empty text
    click(tree->model()->index(1, 0));  // expands
    // The child has a visible rectangle to click only after its parent was expanded, so this click
    // must come after the previous one.
    click(tree->model()->index(0, 0, tree->model()->index(1, 0)));
    EXPECT_EQ(chipLabels(d), (QStringList{t("Qty"), t("Orders"), t("Orders → Count")}));
    // One blank joins neighbouring chips. The empty "Orders" chip between the other two therefore
    // leaves two blanks in a row.
    EXPECT_EQ(d.codePanel()->code(), t("{t}.\"qty\"  ") + count.sql);
    EXPECT_EQ(d.tokens()[2].valueType, FormulaValueType::number);
}

// Height counts as well as width: 1000 by 560 gives the narrow form, while 900 by 600 keeps the
// panes side by side. Layout and split are read without showing the dialog, so they are settled
// when it is built.
TEST(FormulaBuilderDialogTest, SizeAndPanesFollowTheScreen) {
    struct Case {
        QSize screen;
        QSize content;
        bool narrow;
    } cases[] = {
        {QSize(1600, 1000), QSize(980, 520), false}, {QSize(900, 600), QSize(980, 520), false},
        {QSize(500, 900), QSize(410, 520), true},    {QSize(300, 400), QSize(280, 320), true},
        {QSize(1000, 560), QSize(680, 347), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen.width());
        FormulaBuilderDialog d({fields(), std::nullopt, {}, {}}, nullptr, c.screen);
        EXPECT_EQ(d.layout().content, c.content);
        // tabs() is null while the panes are side by side, so it tells the two forms apart.
        EXPECT_EQ(d.split()->tabs() != nullptr, c.narrow);
        if (c.narrow) {
            EXPECT_EQ(d.split()->tabs()->tabText(0), t("Visual formula builder"));
            EXPECT_EQ(d.split()->tabs()->tabText(1), t("Code"));
        }
    }
    FormulaBuilderDialog d({fields(), std::nullopt, {}, {}}, nullptr, kWideFormulaWindow);
    d.show();
    const QList<FormulaTabChip*> chips = d.tabChips();
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips[3]->text(), t("Text/Date"));
    EXPECT_TRUE(chips[0]->isSelected());
    QTest::mouseClick(chips[2], Qt::LeftButton);
    EXPECT_EQ(d.tab(), 2);
    EXPECT_TRUE(chips[2]->isSelected());
    EXPECT_FALSE(chips[0]->isSelected());
    // No block has been added yet, so the chip strip shows its hint.
    EXPECT_TRUE(d.chipStrip()->findChild<QLabel*>(QStringLiteral("formulaChipHint")));
}

// Every dialog of the formula builder at its size, light and dark, English
// and Russian: no button or one-line label is cut. With
// BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(FormulaBuilderDialogTest, DialogsFitTheirTextsInBothLanguagesAndThemes) {
    const QString renderDir = qEnvironmentVariable("BRELLOQUIN_RENDER_DIR");
    PathNode customer;
    customer.label = t("Customer");
    customer.labelPath = t("Customer");
    customer.dottedPath = t("customer");
    PathNode email;
    email.label = t("Email");
    email.labelPath = t("Customer → Email");
    email.dottedPath = t("customer.email");
    customer.setChildren({email});
    for (const char* language : {"en", "ru"}) {
        QTranslator translator;
        const bool russian = QString::fromLatin1(language) == t("ru");
        if (russian) {
            // The translator is installed before the dialogs are built, so that the texts they set
            // on construction come out in Russian.
            ASSERT_TRUE(translator.load(t("brelloquin_ru"), t(":/i18n")));
            QCoreApplication::installTranslator(&translator);
        }
        for (const bool dark : {false, true}) {
            QPalette palette = QApplication::palette();
            if (dark) {
                palette.setColor(QPalette::Window, QColor(0x1c, 0x1b, 0x1f));
                palette.setColor(QPalette::WindowText, QColor(0xe6, 0xe1, 0xe5));
                palette.setColor(QPalette::Base, QColor(0x2b, 0x29, 0x30));
                palette.setColor(QPalette::Text, QColor(0xe6, 0xe1, 0xe5));
                palette.setColor(QPalette::Button, QColor(0x2b, 0x29, 0x30));
                palette.setColor(QPalette::ButtonText, QColor(0xe6, 0xe1, 0xe5));
                palette.setColor(QPalette::PlaceholderText, QColor(0xca, 0xc4, 0xd0));
                palette.setColor(QPalette::Mid, QColor(0x93, 0x8f, 0x99));
            }
            // The app sets its palette before any dialog opens.
            const QPalette before = QApplication::palette();
            // The previous palette is kept in `before` and put back after the measuring, so the
            // next pass and later tests do not start from the dark colours.
            QApplication::setPalette(palette);
            // The two builders cover different content: the wide one has a chip and plain field
            // buttons, the narrow one has tabs, the field tree and an empty strip, and is opened
            // on the Text/Date tab.
            FormulaBuilderDialog wide({fields(), t("{t}.\"qty\" * 2"), {}, {}}, nullptr, kWideFormulaWindow);
            FormulaBuilderDialog narrow({fields(), std::nullopt, {customer}, {}}, nullptr, QSize(480, 800));
            narrow.selectTab(3);
            PathPickerDialog picker(t("Field selection"), {customer});
            DateMathOptionsDialog dateMath(true);
            DateModifiersDialog modifiers;
            modifiers.addRow();
            FormulaPromptDialog prompt(t("Enter number"), true);
            for (QDialog* dialog :
                 std::initializer_list<QDialog*>{&wide, &narrow, &picker, &dateMath, &modifiers, &prompt}) {
                dialog->show();
                QApplication::processEvents();
                const std::string label = std::string(language) + (dark ? " dark " : " light ") +
                                          dialog->objectName().toStdString() + (dialog == &narrow ? " narrow" : "");
                for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
                    // Widgets on hidden pages may not have been laid out, so their width says
                    // nothing yet. The button check below compares with the smallest width that
                    // shows the text: with a hint of 80, a width of 80 passes and 79 fails.
                    if (!b->isVisible()) continue;
                    EXPECT_GE(b->width(), b->minimumSizeHint().width()) << label << " " << b->text().toStdString();
                }
                for (QLabel* l : dialog->findChildren<QLabel*>()) {
                    // A label with word wrap can break its text over several lines, so being
                    // narrower than the full text does not cut it.
                    if (!l->isVisible() || l->wordWrap()) continue;
                    EXPECT_GE(l->width(), l->minimumSizeHint().width()) << label << " " << l->text().toStdString();
                }
                if (!renderDir.isEmpty())
                    dialog->grab().save(
                        QDir(renderDir).filePath(QString::fromStdString(label).replace(' ', '_') + t(".png")));
                // Hidden before the next one is shown, so that each dialog is measured and
                // rendered on its own.
                dialog->hide();
            }
            QApplication::setPalette(before);
            if (russian) {
                EXPECT_EQ(wide.windowTitle(), t("Визуальный конструктор формулы"));
                EXPECT_EQ(wide.tabChips()[1]->text(), t("Подсчитать"));
                EXPECT_EQ(button(wide, 2, t("Если"))->text(), t("Если"));
                EXPECT_EQ(button(wide, 3, t("Дата + модификаторы"))->text(), t("Дата + модификаторы"));
                EXPECT_EQ(dateMath.unitCombo()->itemText(1), t("месяц"));
                // Only the shown text is translated. The item data stays the SQL name, which the
                // generated modifiers such as ' month' need in any language.
                EXPECT_EQ(dateMath.unitCombo()->itemData(1).toString(), t("month"));
                EXPECT_EQ(FormulaTokenCatalog::dateModifiersLabelPrefix(), t("Дата("));
                EXPECT_EQ(narrow.split()->tabs()->tabText(1), t("Код"));
            }
        }
        // In the English pass nothing was installed, and the call then has no effect. After the
        // Russian pass it returns the application to the source texts for later tests.
        QCoreApplication::removeTranslator(&translator);
    }
}

/*
 * Drives the builder's field, formula, layout item and relation dialogs without a running app
 * page: a test fills named child widgets, calls create() or save() itself, and reads result(). An
 * empty result after that call means the dialog refused the input, so tests can correct the input
 * and try again on the same object. The rename dialog is instead run modally and closed by its
 * button. Two small helpers build the request for a field type, and a third swaps the language for
 * a callback. The last test builds the dialogs in bulk and checks their layout and rendering.
 */
#include "presentation/features/builder/layout_item_dialog.h"
#include "presentation/features/builder/new_field_dialog.h"
#include "presentation/features/builder/new_formula_dialog.h"
#include "presentation/features/builder/relation_dialog.h"
#include "presentation/features/builder/rename_relation_dialog.h"
#include "support/screen_look.h"
#include "when_modal.h"
#include "support/utf8_text.h"
#include "support/named_child.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

#include <vector>

#include <gtest/gtest.h>

using namespace builder;

namespace {

// Searches the templates in order and returns the first data template of this type. The result is
// a reference into what fieldTemplates() returns, so that list has to outlive the call.
const FieldTemplate& dataTemplate(const char* type) {
    for (const FieldTemplate& ft : fieldTemplates())
        if (ft.kind == FieldTemplateKind::data && ft.type == QLatin1String(type)) return ft;
    // An unknown type ends the calling test here with an exception, instead of letting it run on
    // with an empty template.
    throw std::logic_error("no template");
}

// Fills in just the template; the rest keeps its defaults, so a test that needs a formula check
// sets it on the returned copy before building the dialog.
NewFieldRequest request(const char* type) {
    NewFieldRequest r;
    r.fieldTemplate = dataTemplate(type);
    return r;
}

// Runs `body` with the Russian translation installed.
void inRussian(const std::function<void()>& body) {
    QTranslator translator;
    // A failed load returns from this helper alone: `body` is skipped and the failure recorded,
    // but the calling test goes on.
    ASSERT_TRUE(translator.load(t("brelloquin_ru"), t(":/i18n")));
    QCoreApplication::installTranslator(&translator);
    // A failed ASSERT inside the callback leaves the callback, not this function, so the
    // translator is still removed and later tests run in English.
    body();
    QCoreApplication::removeTranslator(&translator);
}

// Checks that the name is derived from the label until the user types into the name box, for both
// dialogs that have such a pair.
TEST(NewFieldDialogTest, TheNameFollowsTheLabelLetterByLetter) {
    for (const char* dialogName : {"field", "formula"}) {
        std::unique_ptr<DialogFrame> dialog;
        // Compares as QString because the loop variable is a plain char pointer, and comparing
        // pointers would not compare the text.
        if (t(dialogName) == t("field"))
            dialog = std::make_unique<NewFieldDialog>(request("text"));
        else
            dialog = std::make_unique<NewFormulaDialog>(NewFormulaRequest{});
        // The boxes are taken by position, so this depends on the label box being found first and
        // the name box second in both dialogs.
        const QList<QLineEdit*> boxes = dialog->findChildren<QLineEdit*>();
        QLineEdit* label = boxes[0];
        QLineEdit* name = boxes[1];
        QTest::keyClicks(label, t("Unit price"));
        EXPECT_EQ(name->text(), t("unit_price")) << dialogName;
        // The key lands after the derived text, giving "unit_prices". If the name still followed
        // the label, the next step would turn it into "unit_price_net".
        QTest::keyClicks(name, t("s"));
        QTest::keyClicks(label, t(" net"));
        EXPECT_EQ(name->text(), t("unit_prices")) << dialogName << ": a typed name stays";
    }
}

// Feeds padded text into the boxes and expects trimmed values, with the rows count as the part
// that differs per case.
TEST(NewFieldDialogTest, CreateGivesTheTrimmedAnswer) {
    struct Case {
        const char* name;
        const char* type;
        const char* rows;  // nullptr: leave the box as it starts
        // Empty for two different reasons: the text is not a whole number, or the type has no rows
        // box.
        std::optional<qint64> expectedRows;
    } cases[] = {
        {"multiline starts at 3", "text_multiline", nullptr, 3},
        {"rows 5", "text_multiline", "5", 5},
        {"rows 2.5", "text_multiline", "2.5", std::nullopt},
        {"rows letters", "text_multiline", "abc", std::nullopt},
        {"no rows box for other types", "int", nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        NewFieldDialog dialog(request(c.type));
        auto* rows = dialog.findChild<QLineEdit*>(t("newFieldRows"));
        EXPECT_EQ(rows != nullptr, t(c.type) == t("text_multiline")) << c.name;
        if (rows && c.rows) {
            // The box starts with 3, so without clearing, the typed 5 would be added to that digit
            // instead of replacing it.
            rows->clear();
            QTest::keyClicks(rows, t(c.rows));
        }
        // The outer spaces must vanish from the derived name too: "  Unit price " becomes the name
        // "unit_price", with no underscore at either end.
        QTest::keyClicks(child<QLineEdit>(dialog, "newFieldLabel"), t("  Unit price "));
        QTest::keyClicks(child<QLineEdit>(dialog, "newFieldFormat"), t(" money "));
        QTest::keyClicks(child<QLineEdit>(dialog, "newFieldDefaultValue"), t(" 7 "));
        child<QCheckBox>(dialog, "newFieldShow")->setChecked(false);
        dialog.create();
        // Guards the dereference below; a failure ends the whole test, so later cases are not run.
        ASSERT_TRUE(dialog.result().has_value()) << c.name;
        const NewFieldResult& r = *dialog.result();
        EXPECT_EQ(r.name, t("unit_price")) << c.name;
        EXPECT_EQ(r.label, t("Unit price")) << c.name;
        EXPECT_EQ(r.width, 0.5) << c.name;
        EXPECT_EQ(r.displayFormat, t("money")) << c.name;
        EXPECT_EQ(r.defaultValue, t("7")) << c.name;
        EXPECT_FALSE(r.defaultFormula.has_value()) << c.name;
        EXPECT_FALSE(r.showInForm) << c.name;
        // Unusable rows text does not block creation: "2.5" and "abc" still give a result, just
        // without a rows count.
        EXPECT_EQ(r.rows, c.expectedRows) << c.name;
    }
}

TEST(NewFieldDialogTest, ADefaultFormulaReplacesTheValueAndIsCheckedAtCreate) {
    NewFieldRequest r = request("int");
    // The check captures this list by reference, so it is declared before the dialog and outlives
    // it.
    QStringList checked;
    // The callback answers with an error message to refuse a formula, or with nothing to accept
    // it.
    r.checkDefaultFormula = [&checked](const QString& expr) -> std::optional<QString> {
        checked << expr;
        if (expr.contains(t("bad"))) return t("Invalid expression: no");
        return std::nullopt;
    };
    NewFieldDialog dialog(r);
    QTest::keyClicks(child<QLineEdit>(dialog, "newFieldLabel"), t("Qty"));
    // This value is typed first so that the end of the test can show it being dropped in favour of
    // the formula.
    QTest::keyClicks(child<QLineEdit>(dialog, "newFieldDefaultValue"), t("3"));
    dialog.setDefaultFormula(t("bad()"));
    EXPECT_FALSE(child<QLineEdit>(dialog, "newFieldDefaultValue")->isEnabled());
    // The formula check refuses "bad()", so no result is stored and its message goes to the error
    // label as it is.
    dialog.create();
    EXPECT_FALSE(dialog.result().has_value());
    auto* error = child<QLabel>(dialog, "newFieldFormulaError");
    EXPECT_FALSE(error->isHidden());
    EXPECT_EQ(error->text(), t("Invalid expression: no"));
    // The padding shows that trimming comes before the check: the callback receives "1 + 1", the
    // same text that ends up in the result.
    dialog.setDefaultFormula(t(" 1 + 1 "));
    dialog.create();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->defaultFormula, t("1 + 1"));
    EXPECT_FALSE(dialog.result()->defaultValue.has_value());
    // Two entries for two create() calls show that setDefaultFormula() does not run the check by
    // itself.
    EXPECT_EQ(checked, (QStringList{t("bad()"), t("1 + 1")}));
}

TEST(NewFieldDialogTest, AnInvalidNameOrABlankLabelBlocksCreate) {
    NewFieldDialog dialog(request("text"));
    // Spaces alone count as blank. The name is typed separately and is valid, so the label is the
    // sole reason for the refusal.
    QTest::keyClicks(child<QLineEdit>(dialog, "newFieldLabel"), t("   "));
    QTest::keyClicks(child<QLineEdit>(dialog, "newFieldName"), t("ok_name"));
    dialog.create();
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_TRUE(child<QLabel>(dialog, "newFieldNameError")->isHidden()) << "a blank label says nothing";
    // The label is still blank here, yet the bad name now shows its message, so a blank label does
    // not hide the name error.
    child<QLineEdit>(dialog, "newFieldName")->setText(t("two words"));
    dialog.create();
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_FALSE(child<QLabel>(dialog, "newFieldNameError")->isHidden());
    EXPECT_EQ(child<QLabel>(dialog, "newFieldNameError")->text(), NewFieldDialog::nameRuleText());
}

TEST(NewFormulaDialogTest, CreateNeedsAFormulaThatPassesItsCheck) {
    NewFormulaRequest r;
    // Stands in for the real formula check by refusing text with a semicolon, which makes "1; 2"
    // fail and the later expression pass.
    r.checkFormula = [](const QString& expr) -> std::optional<QString> {
        if (expr.contains(t(";"))) return t("Invalid expression: two statements");
        return std::nullopt;
    };
    NewFormulaDialog dialog(r);
    EXPECT_EQ(child<QLabel>(dialog, "newFormulaExpr")->text(), t("Formula is not set"));
    QTest::keyClicks(child<QLineEdit>(dialog, "newFormulaLabel"), t("Net total"));
    dialog.create();
    EXPECT_FALSE(dialog.result().has_value()) << "no formula";
    dialog.setExpression(t("1; 2"));
    dialog.create();
    EXPECT_FALSE(dialog.result().has_value());
    EXPECT_FALSE(child<QLabel>(dialog, "newFormulaExprError")->isHidden());
    dialog.setExpression(t("{t}.\"total\" * 2"));
    auto* type = child<QComboBox>(dialog, "newFormulaType");
    // Reads the item's data, not its visible text, so the comparison does not depend on the
    // language.
    EXPECT_EQ(type->currentData().toString(), t("real"));
    // Choosing "int" after the formula is set shows that the result takes the type from the box
    // and not from its starting "real".
    type->setCurrentIndex(type->findData(t("int")));
    dialog.create();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->name, t("net_total"));
    EXPECT_EQ(dialog.result()->type, t("int"));
    // The expression comes back unchanged, quotes and braces included.
    EXPECT_EQ(dialog.result()->expr, t("{t}.\"total\" * 2"));
    EXPECT_TRUE(dialog.result()->showInForm);
}

// Saves untouched dialogs, so the label in the result is the one the dialog started with.
TEST(LayoutItemDialogTest, NewItemsStartWithTheirDefaultLabelInTheCurrentLanguage) {
    struct Case {
        const char* kind;
        const char* english;
        const char* russian;
    } cases[] = {{"tab", "New tab", "Новая вкладка"}, {"divider", "Divider", "Разделитель"}};
    for (const Case& c : cases) {
        LayoutItemDialog english(t(c.kind), std::nullopt, false);
        english.save();
        ASSERT_TRUE(english.result().has_value());
        EXPECT_EQ(english.result()->label, t(c.english));
        EXPECT_EQ(english.result()->kind, t(c.kind));
        // The Russian dialog is built inside the callback, since the default label must be picked
        // up while the translator is installed.
        inRussian([&] {
            LayoutItemDialog russian(t(c.kind), std::nullopt, false);
            russian.save();
            ASSERT_TRUE(russian.result().has_value());
            EXPECT_EQ(russian.result()->label, t(c.russian));
        });
    }
}

TEST(LayoutItemDialogTest, AGivenLabelIsShownAndABlankOneCannotBeSaved) {
    // The last argument is the starting state of the hidden box, which the test later unticks to
    // see the change reach the result.
    LayoutItemDialog dialog(t("divider"), t("Totals"), true);
    auto* label = child<QLineEdit>(dialog, "layoutItemLabel");
    EXPECT_EQ(label->text(), t("Totals"));
    EXPECT_TRUE(child<QCheckBox>(dialog, "layoutItemHidden")->isChecked());
    label->setText(t("   "));
    dialog.save();
    EXPECT_FALSE(dialog.result().has_value());
    label->setText(t(" Sums "));
    child<QCheckBox>(dialog, "layoutItemHidden")->setChecked(false);
    dialog.save();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->label, t("Sums"));
    EXPECT_FALSE(dialog.result()->isHidden);
}

TEST(RelationDialogTest, TheFormFollowsTheDirectionAndCreatesWithDefaults) {
    QList<EntityRow> entities;
    for (const char* key : {"clients", "orders"}) {
        EntityRow e;
        e.entityKey = t(key);
        // Upper-case titles differ from the keys, so the final checks can tell which of the two a
        // value came from.
        e.title = t(key).toUpper();
        entities << e;
    }
    FieldRow name;
    name.name = t("name");
    name.label = t("Name");
    RelationDialog dialog(entities, {{t("clients"), {name}}, {t("orders"), {}}});
    // isVisible() is false for children of a window that is not shown, so the visibility checks
    // below need this.
    dialog.show();
    auto* labelField = child<QComboBox>(dialog, "relationLabelField");
    // One entry more than the single field of clients: "id" comes first and "name" second, and
    // "name" is preselected.
    EXPECT_EQ(labelField->count(), 2);
    EXPECT_EQ(labelField->currentData().toString(), t("name"));
    auto* childKey = child<QLineEdit>(dialog, "relationChildKey");
    EXPECT_TRUE(childKey->isVisible());
    auto* direction = child<QComboBox>(dialog, "relationDirection");
    // The third direction swaps the child key box for the key A box.
    direction->setCurrentIndex(2);
    EXPECT_FALSE(childKey->isVisible());
    EXPECT_TRUE(child<QLineEdit>(dialog, "relationKeyA")->isVisible());
    direction->setCurrentIndex(0);
    labelField->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so the
    // test emits it to act as one.
    emit labelField->activated(0);
    dialog.create();
    ASSERT_TRUE(dialog.result().has_value());
    EXPECT_EQ(dialog.result()->labelField, t("id"));
    // Derived from the two tables: the key "clients" plus "_id" for the foreign key, and the title
    // of orders, "ORDERS", for the collection.
    EXPECT_EQ(dialog.result()->foreignKey, t("clients_id"));
    EXPECT_EQ(dialog.result()->collectionName, t("ORDERS"));
}

TEST(RenameRelationDialogTest, SaveGivesTheTrimmedName) {
    // Registered before exec(), because exec() blocks in its own event loop until the dialog
    // closes; the click on the save button is what ends it.
    whenModal(t("renameRelationDialog"), [](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(t("renameRelationName"));
        EXPECT_EQ(name->text(), t("Lines"));
        name->setText(t("  Rows "));
        dialog->findChild<QPushButton*>(t("saveButton"))->click();
    });
    RenameRelationDialog dialog(t("Lines"));
    dialog.exec();
    EXPECT_EQ(dialog.result(), t("Rows"));
}

// The dialogs of the Fields and Relations tabs over the smallest app window,
// at their smallest size, in English and Russian, light and dark: nothing
// is cut. With BRELLOQUIN_RENDER_DIR set, each is saved there as a PNG.
TEST(BuilderFieldsDialogsLookTest, TextsFit) {
    QList<EntityRow> entities;
    for (const char* key : {"clients", "orders"}) {
        EntityRow e;
        e.entityKey = t(key);
        e.title = t(key) == t("clients") ? t("Clients") : t("Orders");
        entities << e;
    }
    FieldRow name;
    name.name = t("name");
    name.label = t("Name");
    const QHash<QString, QList<FieldRow>> fieldsByEntity{{t("clients"), {name}}, {t("orders"), {}}};
    // Makes a fresh set of dialogs for each look. They have both a parent and a unique_ptr; that
    // works as long as they are deleted before the host, since a deleted child takes itself off
    // its parent's list.
    const auto dialogs = [&](QWidget* host) {
        std::vector<std::pair<std::string, std::unique_ptr<QDialog>>> made;
        for (int i = 0; i < fieldTemplates().size(); ++i) {
            if (fieldTemplates()[i].kind != FieldTemplateKind::data) continue;
            NewFieldRequest r;
            r.fieldTemplate = fieldTemplates()[i];
            // The index keeps the names apart even if two templates share a type, so one saved
            // picture cannot overwrite another.
            made.emplace_back("new_field_" + fieldTemplates()[i].type.toStdString() + "_" + std::to_string(i),
                              std::make_unique<NewFieldDialog>(r, host));
        }
        made.emplace_back("new_formula", std::make_unique<NewFormulaDialog>(NewFormulaRequest{}, host));
        auto formula = std::make_unique<NewFormulaDialog>(NewFormulaRequest{}, host);
        // A long expression, so the label that shows it is checked with real content and not just
        // with its placeholder.
        formula->setExpression(t("{t}.\"price\" * {t}.\"quantity\" - coalesce({t}.\"discount\", 0)"));
        made.emplace_back("new_formula_set", std::move(formula));
        made.emplace_back("layout_item_tab", std::make_unique<LayoutItemDialog>(t("tab"), std::nullopt, false, host));
        made.emplace_back("layout_item_divider",
                          std::make_unique<LayoutItemDialog>(t("divider"), t("Totals"), true, host));
        made.emplace_back("relation_many", std::make_unique<RelationDialog>(entities, fieldsByEntity, host));
        auto oneToOne = std::make_unique<RelationDialog>(entities, fieldsByEntity, host);
        // Shows the other form of the relation dialog, with the key A box in place of the child
        // key box.
        oneToOne->findChild<QComboBox*>(t("relationDirection"))->setCurrentIndex(2);
        made.emplace_back("relation_one", std::move(oneToOne));
        made.emplace_back("rename_relation", std::make_unique<RenameRelationDialog>(t("Lines"), host));
        return made;
    };
    forEachScreenLook([&](const ScreenLook& look) {
        QWidget host;
        host.resize(460, 620);
        host.show();
        // The returned vector lives until the loop ends, and the host, declared earlier, is
        // destroyed after it.
        for (auto& [name, dialog] : dialogs(&host)) {
            dialog->show();
            // Resized after show(), and then events are processed, so that the layout has settled
            // at the small size before it is measured.
            dialog->resize(dialog->minimumSizeHint());
            QApplication::processEvents();
            const std::string label = name + "_" + look.name();
            expectNothingCut(dialog.get(), label);
            saveRender(dialog.get(), QString::fromStdString(label));
        }
    });
}

}  // namespace

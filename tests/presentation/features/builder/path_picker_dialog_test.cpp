/*
 * Checks how a user picks a field path from a tree, how a form row starts that picker and takes
 * its answer, and how the code editor panel tells user edits from program writes. The picker tests
 * share one small tree of title and customer, where customer holds email and town, and town holds
 * a name. The picker runs modally, so a test first arms whenModal with the clicks to make and then
 * starts the picker; the call returns once those clicks have closed it. Rows are addressed by
 * model index, with column 0 for the node itself and column 1 for the check that selects a node
 * with children.
 */
#include "presentation/features/builder/code_panel.h"
#include "presentation/features/builder/path_node_model.h"
#include "presentation/features/builder/path_node_tree_view.h"
#include "presentation/features/builder/path_picker_dialog.h"
#include "presentation/features/builder/pick_path_row.h"
#include "support/item_model_check.h"
#include "when_modal.h"
#include "support/utf8_text.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace builder;

namespace {

PathNode leaf(const char* path, const char* label, const char* labelPath) {
    PathNode node;
    node.dottedPath = t(path);
    node.label = t(label);
    node.labelPath = t(labelPath);
    return node;
}

// A lookup "customer" with two fields, one of them a lookup with a field of
// its own, and a plain field.
QList<PathNode> tree() {
    // Built from the innermost node outwards, because setChildren is given finished nodes: the
    // town needs its city before it is itself handed to the customer.
    PathNode city = leaf("customer.town.name", "Name", "Customer → Town → Name");
    PathNode town = leaf("customer.town", "Town", "Customer → Town");
    town.setChildren({city});
    PathNode customer = leaf("customer", "Customer", "Customer");
    customer.setChildren({leaf("customer.email", "Email", "Customer → Email"), town});
    return {leaf("title", "Title", "Title"), customer};
}

// The click goes to the middle of the cell on screen, so the index must be laid out: a row under a
// collapsed parent has an empty rectangle and has to be expanded into view first.
void clickAt(QAbstractItemView* view, const QModelIndex& index) {
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// Opens a picker over `tree()`, runs `act` on it while it is shown, and
// gives what it returned.
std::optional<QString> pickWith(std::function<void(PathPickerDialog*)> act) {
    // Armed before pick() is called, because pick() does not return until the dialog is closed and
    // nothing after it could drive the dialog.
    whenModal(QStringLiteral("pathPickerDialog"), [act](QWidget* w) {
        auto* dialog = static_cast<PathPickerDialog*>(w);
        checkItemModel(dialog->tree()->model());
        act(dialog);
    });
    return PathPickerDialog::pick(nullptr, t("Field selection"), tree());
}

}  // namespace

TEST(PathPickerDialogTest, ChoosesLeavesAndNodesWithChildrenThroughTheirCheck) {
    struct Case {
        const char* name;
        std::function<void(PathPickerDialog*)> act;
        // nullopt means the picker was left without a choice, which is how both Cancel and closing
        // the window must come back.
        std::optional<QString> path;
    } cases[] = {
        {"a leaf of the root level", [](PathPickerDialog* d) { clickAt(d->tree(), d->tree()->model()->index(0, 0)); },
         t("title")},
        {"a node with children through its check",
         [](PathPickerDialog* d) { clickAt(d->tree(), d->tree()->model()->index(1, 1)); }, t("customer")},
        {"a child after expanding, two levels down",
         [](PathPickerDialog* d) {
             QAbstractItemModel* m = d->tree()->model();
             // Column 0 of a node with children expands it, where the same click on a leaf would
             // choose it and close the picker.
             clickAt(d->tree(), m->index(1, 0));
             ASSERT_TRUE(d->isVisible()) << "a click on a node with children only expands it";
             // The inner index is the customer (row 1 of the root) and the outer one is its row 1,
             // the town; row 0 there is the email.
             const QModelIndex town = m->index(1, 0, m->index(1, 0));
             // The town has to be open as well before its child has a place on screen for the last
             // click.
             clickAt(d->tree(), town);
             clickAt(d->tree(), m->index(0, 0, town));
         },
         t("customer.town.name")},
        {"Cancel", [](PathPickerDialog* d) { d->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); },
         std::nullopt},
        {"closing", [](PathPickerDialog* d) { d->close(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickWith(c.act), c.path);
    }
}

TEST(PathPickerDialogTest, MakesChildRowsOnlyWhenANodeIsExpanded) {
    PathNodeTreeView view(tree(), t("Select this field"));
    view.show();
    PathNodeModel* model = view.nodeModel();
    // The root level alone is made at first: title and customer.
    EXPECT_EQ(model->madeRows(), 2);
    // The customer reports no rows yet but does say it has children, which lets the view offer to
    // expand it before the child rows exist.
    EXPECT_EQ(model->rowCount(model->index(1, 0)), 0);
    EXPECT_TRUE(model->hasChildren(model->index(1, 0)));
    EXPECT_FALSE(model->hasChildren(model->index(0, 0)));
    // The tooltip belongs to the check in column 1, so a node with children has it and the leaf in
    // row 0 has none.
    EXPECT_EQ(model->index(1, 1).data(Qt::ToolTipRole).toString(), t("Select this field"));
    EXPECT_FALSE(model->index(0, 1).data(Qt::ToolTipRole).isValid());
    EXPECT_EQ(model->index(1, 0).data(PathNodeModel::SubtitleRole).toString(), t("Customer"));
    view.expand(model->index(1, 0));
    QCoreApplication::processEvents();
    // Expanding the customer adds email and town to the first two rows, 2 + 2 = 4. The name under
    // the town is still not made, as the row count of 0 below shows.
    ASSERT_EQ(model->madeRows(), 4);
    const QModelIndex town = model->index(1, 0, model->index(1, 0));
    EXPECT_EQ(model->node(town)->dottedPath, t("customer.town"));
    EXPECT_EQ(model->parent(town), model->index(1, 0));
    EXPECT_EQ(model->rowCount(town), 0);
}

// The item model tester walks the whole tree, asking each node for more rows
// on the way (which the test above shows a view does only on expanding), and
// checks every level it makes.
TEST(PathPickerDialogTest, EveryLevelOfTheNodeModelKeepsTheItemModelRules) {
    PathNodeModel model(tree(), t("Select this field"));
    checkItemModel(&model);
    // All nodes of the tree are made by now: two at the root, two under the customer and one under
    // the town.
    EXPECT_EQ(model.madeRows(), 5);
}

TEST(PickPathRowTest, ChooseHandsOverThePickedPathOnly) {
    struct Case {
        const char* name;
        bool enabled;
        std::function<void(PathPickerDialog*)> act;  // null: the picker must not open
        std::optional<QString> picked;
    } cases[] = {
        {"picked", true, [](PathPickerDialog* d) { clickAt(d->tree(), d->tree()->model()->index(1, 1)); },
         t("customer")},
        {"cancelled", true,
         [](PathPickerDialog* d) { d->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click(); },
         std::nullopt},
        {"disabled", false, nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty unless onPicked runs, so a cancelled picker that still reported something
        // would be noticed.
        std::optional<QString> picked;
        bool opened = false;
        PickPathRowArgs args;
        args.label = t("Field");
        args.valueText = t("Title");
        args.nodes = tree();
        args.enabled = c.enabled;
        args.onPicked = [&picked](const QString& path) { picked = path; };
        PickPathRow row(args);
        row.resize(500, 80);
        row.show();
        // The driver is armed only where the picker should open. Otherwise its timer would keep
        // running after this case and could act on a picker opened by a later one.
        if (c.act) {
            whenModal(QStringLiteral("pathPickerDialog"), [&opened, act = c.act](QWidget* w) {
                opened = true;
                ASSERT_EQ(static_cast<PathPickerDialog*>(w)->windowTitle(), t("Field selection"));
                act(static_cast<PathPickerDialog*>(w));
            });
        }
        // The click returns after the picker has closed, so the results can be checked at once.
        QTest::mouseClick(row.chooseButton(), Qt::LeftButton);
        EXPECT_EQ(opened, bool(c.act));
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(picked, c.picked);
        // A pick is handed to onPicked and the row goes on showing the value it was built with.
        EXPECT_EQ(row.valueLabel()->toolTip(), t("Title"));
    }
}

TEST(PickPathRowTest, ValueIsCutAtTheLineLimitOfItsLayoutAndPlaceholdersAreMuted) {
    QString longPath;
    // Each round adds 18 characters, so the text reaches 40 * 18 + 4 = 724 and overflows both line
    // limits at a width of 360.
    for (int i = 0; i < 40; ++i) longPath += t("Customer → Town → ");
    longPath += t("Name");
    for (bool narrow : {false, true}) {
        SCOPED_TRACE(narrow ? "narrow" : "wide");
        PickPathRowArgs args;
        args.narrow = narrow;
        args.label = t("Field");
        args.valueText = longPath;
        // Tied to narrow so that the two rounds also cover both text colours: the wide row shows a
        // real value, the narrow one a placeholder.
        args.isPlaceholder = narrow;
        args.leading = new QLabel(t("Scope"));
        args.trailing = new QPushButton(t("x"));
        PickPathRow row(args);
        row.resize(360, 400);
        row.show();
        QCoreApplication::processEvents();
        const QString shown = row.valueLabel()->text();
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Lines are parted by line breaks, so three breaks make the 4 lines of the wide row and
        // five make the 6 of the narrow one.
        EXPECT_EQ(shown.count(QLatin1Char('\n')) + 1, narrow ? 6 : 4);
        // Compares two truths: the button is 110 wide in the wide layout and must have some other
        // width in the narrow one.
        EXPECT_EQ(row.chooseButton()->width() == 110, !narrow);
        EXPECT_EQ(row.valueLabel()->palette().color(QPalette::WindowText),
                  row.palette().color(narrow ? QPalette::PlaceholderText : QPalette::Text));
        // The short text stays whole.
        EXPECT_EQ(PickPathRow::elideLines(t("Title"), row.valueLabel()->font(), 200, 4), t("Title"));
    }
}

TEST(CodePanelTest, OnlyTextChangesByTheUserCountAsEdits) {
    CodePanel panel(18, 24);
    panel.resize(400, 500);
    panel.show();
    QSignalSpy edits(&panel, &CodePanel::edited);
    panel.setCode(t("1 +\n2"));
    EXPECT_EQ(edits.count(), 0) << "the dialog's own write";
    QPlainTextEdit* editor = panel.editor();
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClick(editor, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(editor->textCursor().hasSelection());
    EXPECT_EQ(edits.count(), 0) << "cursor and selection moves";
    // Drops the selection made by Ctrl+A and leaves the cursor at the end of the text. Without it
    // the typed characters would replace the whole code instead of extending its last line.
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, t(" * 3"));
    EXPECT_GT(edits.count(), 0);
    EXPECT_EQ(panel.code(), t("1 +\n2 * 3"));
    // Between the minimum and the maximum number of lines.
    const int line = editor->fontMetrics().lineSpacing();
    EXPECT_GE(editor->minimumHeight(), 18 * line);
    // Whatever the editor adds around its text is the same in both heights and cancels out,
    // leaving 24 - 18 = 6 lines.
    EXPECT_EQ(editor->maximumHeight() - editor->minimumHeight(), 6 * line);
    EXPECT_EQ(editor->font().pointSize(), 12);
    EXPECT_TRUE(QFontInfo(editor->font()).fixedPitch()) << QFontInfo(editor->font()).family().toStdString();
}

TEST(CodePanelTest, ErrorTextStandsUnderTheCodeInTheErrorColour) {
    CodePanel panel(12, 16);
    panel.show();
    EXPECT_FALSE(panel.errorLabel()->isVisible());
    panel.setErrorText(t("Invalid JSON"));
    EXPECT_TRUE(panel.errorLabel()->isVisible());
    EXPECT_EQ(panel.errorLabel()->text(), t("Invalid JSON"));
    EXPECT_GT(panel.errorLabel()->geometry().top(), panel.editor()->geometry().bottom());
    const QColor colour = panel.errorLabel()->palette().color(QPalette::WindowText);
    // Asks for a clearly reddish colour instead of one exact value, so a change of shade does not
    // break the test.
    EXPECT_GT(colour.red(), colour.green() + 60) << colour.name().toStdString();
    panel.setErrorText(std::nullopt);
    EXPECT_FALSE(panel.errorLabel()->isVisible());
}

// The formula builder and the formula button's dialog over an app window of
// 1360 x 860 (a common laptop screen), with a table of many fields, in
// English and Russian: the dialog stays inside the window, its Save button
// is inside the dialog, and nothing in it is cut.
#include "application/builder/builder_rules_dialogs.h"
#include "presentation/features/builder/form_action_dialog.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "support/screen_look.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace builder;

// Ids start at 1 while names and labels count from 0, so field_0 has id 1. Each index divisible by
// 3 gives a real field (0, 3, up to 21, eight in all); the other sixteen are text.
QList<FieldRow> manyFields() {
    QList<FieldRow> fields;
    for (int i = 0; i < 24; ++i) {
        FieldRow field;
        field.id = i + 1;
        field.entityKey = QStringLiteral("orders");
        field.name = QStringLiteral("field_%1").arg(i);
        field.label = QStringLiteral("Customer reference number %1").arg(i);
        field.type = i % 3 == 0 ? QStringLiteral("real") : QStringLiteral("text");
        fields << field;
    }
    return fields;
}

struct FitCase {
    const char* name;
    std::function<QDialog*(QWidget* parent)> open;
};

const FitCase kCases[] = {
    {"formula builder",
     [](QWidget* parent) -> QDialog* {
         FormulaBuilderArgs args;
         args.fields = manyFields();
         // The expression has to name fields that manyFields() makes. Both do exist there, and
         // both are text fields, because 1 and 2 are not divisible by 3.
         args.initialExpr = QStringLiteral("COALESCE(field_1, '') || ' ' || COALESCE(field_2, '')");
         return new FormulaBuilderDialog(args, parent);
     }},
    {"formula button",
     [](QWidget* parent) -> QDialog* {
         FormActionDialogInput input;
         input.fields = manyFields();
         input.prefill.label = QStringLiteral("Recalculate the delivery estimate");
         return new FormActionDialog(input, parent);
     }},
};

TEST(FormulaDialogsFitTest, FormulaDialogsFitALaptopWindowWithTheirSaveButtonShown) {
    forEachScreenLook([&](const ScreenLook& look) {
        // This return ends the callback for one look, so a dark look is passed over and the looks
        // after it still run.
        if (look.dark) return;
        QWidget window;
        window.resize(1360, 860);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (const FitCase& c : kCases) {
            const std::string where = std::string(c.name) + " " + look.name();
            // The window is passed as the parent, so if an ASSERT below leaves the callback early,
            // the dialog goes away together with the window.
            QDialog* dialog = c.open(&window);
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog)) << where;
            QCoreApplication::processEvents();
            // Both rectangles are in screen coordinates, since the dialog is a window of its own
            // and its position cannot be compared with the parent's contents directly.
            const QRect inWindow(window.mapToGlobal(QPoint(0, 0)), window.size());
            const QRect shown(dialog->mapToGlobal(QPoint(0, 0)), dialog->size());
            EXPECT_TRUE(inWindow.contains(shown)) << where << ": the dialog reaches past the window";
            auto* save = dialog->findChild<QPushButton*>(QStringLiteral("saveButton"));
            ASSERT_TRUE(save) << where;
            EXPECT_TRUE(save->isVisible()) << where;
            // mapTo gives the position in the dialog's own coordinates, however deeply the button
            // is nested, so it can be held against dialog->rect().
            const QRect button(save->mapTo(dialog, QPoint(0, 0)), save->size());
            EXPECT_TRUE(dialog->rect().contains(button)) << where << ": Save is outside the dialog";
            expectNothingCut(dialog, where);
            saveRender(dialog, QStringLiteral("fit_1360_%1_%2")
                                   .arg(QString::fromLatin1(c.name).replace(' ', '_'),
                                        QString::fromStdString(look.name())));
            // Removed before the next case, so that each dialog is shown over an otherwise empty
            // window.
            delete dialog;
        }
    });
}

}  // namespace

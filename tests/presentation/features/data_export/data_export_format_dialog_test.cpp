#include "presentation/features/data_export/data_export_format_dialog.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The three choices sit in one row when their labels fit, else in a column
// with the emphasised one on top; no label is cut either way.
TEST(DataExportFormatDialogTest, ChoicesWrapIntoAColumnWhenTheRowDoesNotFit) {
    for (const int parentWidth : {1000, 300}) {
        SCOPED_TRACE(parentWidth);
        QWidget parent;
        parent.resize(parentWidth, 600);
        parent.show();
        DataExportFormatDialog dialog(&parent);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QCoreApplication::processEvents();
        const QRect all = dialog.allTablesButton()->geometry();
        const QRect current = dialog.currentTableButton()->geometry();
        const QRect cancel = dialog.cancelButton()->geometry();
        if (parentWidth == 1000) {
            EXPECT_EQ(all.top(), cancel.top());
            EXPECT_LT(cancel.right(), current.left());
            EXPECT_LT(current.right(), all.left());
        } else {
            EXPECT_LT(all.bottom(), current.top());
            EXPECT_LT(current.bottom(), cancel.top());
        }
        for (const QPushButton* button : {dialog.allTablesButton(), dialog.currentTableButton(), dialog.cancelButton()})
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
}

}  // namespace

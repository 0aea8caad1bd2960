#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A widget asking for a fixed size.
class Block : public QWidget {
public:
    explicit Block(QSize size) : m_size(size) {}
    QSize sizeHint() const override { return m_size; }
    QSize minimumSizeHint() const override { return m_size; }

private:
    QSize m_size;
};

// Three blocks of 100 by 20 with gaps of 8 in a row 300 wide: two fit the
// first row, the third wraps; right-aligned rows end at the right edge.
TEST(FormFlowLayoutTest, RowsWrapAndStandAtTheChosenEdge) {
    struct Case {
        const char* name;
        bool right;
        QList<QPoint> at;
    };
    const Case cases[] = {
        {"left", false, {{0, 0}, {108, 0}, {0, 28}}},
        {"right", true, {{92, 0}, {200, 0}, {200, 28}}},
    };
    for (const Case& c : cases) {
        QWidget host;
        auto* layout = new FormFlowLayout(8, 8, &host);
        layout->setAlignRight(c.right);
        QList<QWidget*> blocks;
        for (int i = 0; i < 3; ++i) {
            blocks << new Block(QSize(100, 20));
            layout->addWidget(blocks.last(), {});
        }
        EXPECT_EQ(layout->heightForWidth(300), 48) << c.name;
        layout->setGeometry(QRect(0, 0, 300, 48));
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(blocks[i]->geometry(), QRect(c.at[i], QSize(100, 20))) << c.name << " " << i;
        }
        // Wide enough for all three: one row.
        EXPECT_EQ(layout->heightForWidth(316), 20) << c.name;
        // A button row asks for that one row; a form asks for its widest item.
        EXPECT_EQ(layout->sizeHint().width(), c.right ? 316 : 100) << c.name;
    }
}

}  // namespace

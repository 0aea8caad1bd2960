#include "presentation/utils/clear_layout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

// A shown box holding a label, a stretch and a nested row of two buttons:
// clearing leaves the layout empty, every widget (the nested ones too) out
// of sight and no longer a child of the box at once, and deleted once the
// event loop comes round.
TEST(ClearLayoutTest, EveryWidgetLeavesAtOnceAndIsDeletedLater) {
    QWidget box;
    auto* layout = new QVBoxLayout(&box);
    QPointer<QLabel> label = new QLabel(QStringLiteral("title"));
    layout->addWidget(label);
    layout->addStretch(1);
    auto* row = new QHBoxLayout;
    QPointer<QPushButton> first = new QPushButton(QStringLiteral("one"));
    QPointer<QPushButton> second = new QPushButton(QStringLiteral("two"));
    row->addWidget(first);
    row->addWidget(second);
    layout->addLayout(row);
    box.show();
    ASSERT_TRUE(second->isVisible());

    clearLayout(layout);

    EXPECT_EQ(layout->count(), 0);
    for (const QPointer<QWidget>& widget :
         {QPointer<QWidget>(label), QPointer<QWidget>(first), QPointer<QWidget>(second)}) {
        ASSERT_TRUE(widget) << "deleted only when the event loop comes round";
        EXPECT_FALSE(widget->isVisible());
        EXPECT_EQ(widget->parentWidget(), nullptr);
    }
    EXPECT_TRUE(box.findChildren<QWidget*>().isEmpty());

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(label);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
}

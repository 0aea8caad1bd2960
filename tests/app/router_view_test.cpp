#include "app/app_router.h"
#include "app/router_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A page whose button navigates away and then goes on with its own work, as
// a list does that opens the clicked record and then updates its selection.
class NavigatingPage : public QWidget {
public:
    NavigatingPage(AppRouter& router, const QString& target) {
        m_button = new QPushButton(QStringLiteral("Go"), this);
        m_button->resize(80, 30);
        connect(m_button, &QPushButton::clicked, this, [this, &router, target] {
            router.go(target);
            m_status = QStringLiteral("left for ") + target;
            m_button->setEnabled(false);
        });
    }
    QPushButton* button() const { return m_button; }
    const QString& status() const { return m_status; }

private:
    QPushButton* m_button = nullptr;
    QString m_status;
};

}  // namespace

TEST(RouterViewTest, APageMayNavigateFromItsOwnButton) {
    AppRouter* routerPtr = nullptr;
    const auto page = [&routerPtr](const char* name, const char* target) {
        return [&routerPtr, name, target] {
            auto* built = new NavigatingPage(*routerPtr, QString::fromLatin1(target));
            built->setObjectName(QString::fromLatin1(name));
            return built;
        };
    };
    AppRouter router(
        {{QStringLiteral("/"), page("first", "/second")}, {QStringLiteral("/second"), page("second", "/")}}, {});
    routerPtr = &router;
    RouterView view(router);
    view.resize(200, 100);
    view.show();

    QPointer<NavigatingPage> first = static_cast<NavigatingPage*>(view.page());
    ASSERT_EQ(first->objectName(), QStringLiteral("first"));
    QTest::mouseClick(first->button(), Qt::LeftButton);

    // The new page shows at once; the old one finished its handler and
    // stays until the event loop deletes it.
    ASSERT_NE(view.page(), nullptr);
    EXPECT_EQ(view.page()->objectName(), QStringLiteral("second"));
    EXPECT_EQ(view.currentWidget(), view.page());
    EXPECT_EQ(view.count(), 1);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first->status(), QStringLiteral("left for /second"));
    EXPECT_FALSE(first->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // And back, by the same kind of click.
    QTest::mouseClick(static_cast<NavigatingPage*>(view.page())->button(), Qt::LeftButton);
    EXPECT_EQ(view.page()->objectName(), QStringLiteral("first"));
    EXPECT_EQ(router.location().path(), QStringLiteral("/"));
}

#include "presentation/utils/style_icons.h"

#include <QCommonStyle>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>

namespace {

// An icon engine that reports its own end.
class WatchedEngine : public QIconEngine {
public:
    explicit WatchedEngine(std::shared_ptr<bool> gone) : m_gone(std::move(gone)) {}
    ~WatchedEngine() override { *m_gone = true; }
    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    QIconEngine* clone() const override { return new WatchedEngine(m_gone); }

private:
    std::shared_ptr<bool> m_gone;
};

// A style that counts how often it is asked for a standard icon and makes
// each one anew, as QStyle does.
class CountingStyle : public QCommonStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
        ++asked;
        if (gone) return QIcon(new WatchedEngine(gone));
        return QCommonStyle::standardIcon(which, option, widget);
    }
    mutable int asked = 0;
    std::shared_ptr<bool> gone;
};

TEST(StyleIconsTest, AsksTheStyleOncePerKindAndDirection) {
    CountingStyle first;
    CountingStyle second;
    const QIcon folder = StyleIcons::standard(&first, QStyle::SP_DirIcon);
    EXPECT_FALSE(folder.isNull());
    EXPECT_EQ(StyleIcons::standard(&first, QStyle::SP_DirIcon).cacheKey(), folder.cacheKey());
    EXPECT_EQ(first.asked, 1);
    StyleIcons::standard(&first, QStyle::SP_FileIcon);
    EXPECT_EQ(first.asked, 2);
    // Another style gives its own icons.
    EXPECT_NE(StyleIcons::standard(&second, QStyle::SP_DirIcon).cacheKey(), folder.cacheKey());
    EXPECT_EQ(second.asked, 1);
    // Right to left the style may draw otherwise.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    StyleIcons::standard(&first, QStyle::SP_DirIcon);
    StyleIcons::standard(&first, QStyle::SP_DirIcon);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(first.asked, 3);
    EXPECT_EQ(StyleIcons::standard(&first, QStyle::SP_DirIcon).cacheKey(), folder.cacheKey());
    EXPECT_EQ(first.asked, 3);
}

TEST(StyleIconsTest, TheIconsOfAStyleGoWithIt) {
    auto gone = std::make_shared<bool>(false);
    auto style = std::make_unique<CountingStyle>();
    style->gone = gone;
    StyleIcons::standard(style.get(), QStyle::SP_DirIcon);
    EXPECT_FALSE(*gone);
    style.reset();
    EXPECT_TRUE(*gone);
}

}  // namespace

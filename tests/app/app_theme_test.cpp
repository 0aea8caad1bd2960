#include "app/app_theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

UiThemeColors palette(QColor buttons) {
    UiThemeColors colours = UiThemeColors::fromBase(buttons, UiThemeBrightness::light);
    colours.buttons = buttons;
    return colours;
}

// The colour a button of a kind shows just inside its top edge, away from
// its text, under a theme.
QColor buttonColourAtTop(const AppTheme& theme, const char* kind, int y = 4) {
    QWidget host;
    host.setPalette(theme.palette);
    host.setStyleSheet(theme.styleSheet);
    auto* layout = new QVBoxLayout(&host);
    auto* button = new QPushButton(QStringLiteral("OK"), &host);
    button->setProperty("buttonStyle", QString::fromLatin1(kind));
    layout->addWidget(button);
    host.resize(200, 80);
    host.ensurePolished();
    button->ensurePolished();
    const QImage image = host.grab().toImage();
    const QPoint point = button->geometry().topLeft() + QPoint(button->width() / 2, y);
    return image.pixelColor(point);
}

TEST(BuildAppThemeTest, ButtonsAndIconsTakeTheSeedColour) {
    const QColor seed(0x15, 0x85, 0x1B);
    for (UiThemeBrightness brightness : {UiThemeBrightness::light, UiThemeBrightness::dark}) {
        const AppTheme theme = buildAppTheme(palette(seed), brightness);
        EXPECT_EQ(theme.brightness, brightness);
        EXPECT_EQ(theme.iconColor, seed);
        EXPECT_EQ(buttonColourAtTop(theme, "filled"), seed);
        // Outlined: the outline in the seed colour, the inside transparent.
        EXPECT_EQ(buttonColourAtTop(theme, "outlined", 0), seed);
        EXPECT_EQ(buttonColourAtTop(theme, "outlined").rgb(), theme.palette.color(QPalette::Window).rgb());
        EXPECT_EQ(buttonColourAtTop(theme, "text").rgb(), theme.palette.color(QPalette::Window).rgb());
        EXPECT_EQ(theme.palette.color(QPalette::ButtonText), seed);
        EXPECT_EQ(theme.palette.color(QPalette::Link), seed);
    }
}

TEST(BuildAppThemeTest, SchemeFollowsTheBrightness) {
    const QColor seed(0x3A, 0x5B, 0xD9);
    const AppTheme light = buildAppTheme(palette(seed), UiThemeBrightness::light);
    const AppTheme dark = buildAppTheme(palette(seed), UiThemeBrightness::dark);
    EXPECT_GT(light.palette.color(QPalette::Window).lightness(), 230);
    EXPECT_LT(dark.palette.color(QPalette::Window).lightness(), 30);
    EXPECT_LT(light.palette.color(QPalette::WindowText).lightness(), 40);
    EXPECT_GT(dark.palette.color(QPalette::WindowText).lightness(), 210);
    // On-primary contrasts with the primary colour in both schemes.
    EXPECT_EQ(light.onPrimary, QColor(Qt::white));
    EXPECT_LT(dark.onPrimary.lightness(), 70);
    EXPECT_GT(dark.primary.lightness(), light.primary.lightness());
    // The generated surfaces carry the seed's hue.
    EXPECT_EQ(light.primary.hslHue(), seed.hslHue());
    // Other role colours of the palette do not change the theme.
    UiThemeColors other = palette(seed);
    other.appBackground = Qt::red;
    other.gridStripe = Qt::yellow;
    EXPECT_EQ(buildAppTheme(other, UiThemeBrightness::light).palette, light.palette);
    EXPECT_EQ(buildAppTheme(other, UiThemeBrightness::light).styleSheet, light.styleSheet);
}

TEST(BuildAppThemeTest, CardsAreRounded) {
    const AppTheme theme = buildAppTheme(palette(QColor(0x15, 0x85, 0x1B)), UiThemeBrightness::light);
    QWidget host;
    host.setPalette(theme.palette);
    host.setStyleSheet(theme.styleSheet);
    auto* layout = new QVBoxLayout(&host);
    auto* card = new QFrame(&host);
    card->setProperty("card", true);
    card->setMinimumSize(120, 80);
    layout->addWidget(card);
    host.resize(200, 120);
    const QImage image = host.grab().toImage();
    const QRect r = card->geometry();
    // The corner lies outside the 16 px rounding; the middle is the card's surface.
    EXPECT_EQ(image.pixelColor(r.topLeft() + QPoint(1, 1)).rgb(), theme.palette.color(QPalette::Window).rgb());
    EXPECT_NE(image.pixelColor(r.center()).rgb(), theme.palette.color(QPalette::Window).rgb());
}

// Text fields and check boxes are seen against the window in both schemes,
// with the theme set on the whole application as the app sets it: their
// frame or their inside differs from the window by more than a shade.
TEST(BuildAppThemeTest, FieldsAndCheckBoxesStandOutFromTheWindow) {
    const QPalette savedPalette = QApplication::palette();
    const QString savedSheet = qApp->styleSheet();
    for (UiThemeBrightness brightness : {UiThemeBrightness::light, UiThemeBrightness::dark}) {
        const AppTheme theme = buildAppTheme(palette(QColor(0x15, 0x65, 0xC0)), brightness);
        QApplication::setPalette(theme.palette);
        qApp->setStyleSheet(theme.styleSheet);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        auto* field = new QLineEdit(&host);
        auto* box = new QCheckBox(&host);
        layout->addWidget(field);
        layout->addWidget(box);
        host.resize(200, 100);
        const QImage image = host.grab().toImage();
        const int window = theme.palette.color(QPalette::Window).lightness();
        const auto contrast = [&](QWidget* widget, QRect area) {
            int most = 0;
            area.translate(widget->pos());
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x)
                    most = std::max(most, std::abs(image.pixelColor(x, y).lightness() - window));
            }
            return most;
        };
        const bool dark = brightness == UiThemeBrightness::dark;
        EXPECT_GE(contrast(field, QRect(0, 0, field->width(), field->height())), 8) << "field, dark " << dark;
        const int indicator = box->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, box);
        EXPECT_GE(contrast(box, QRect(0, 0, indicator + 2, box->height())), 8) << "check box, dark " << dark;
    }
    qApp->setStyleSheet(savedSheet);
    QApplication::setPalette(savedPalette);
}

}  // namespace

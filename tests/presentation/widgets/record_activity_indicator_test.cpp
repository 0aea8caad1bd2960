/*
 * Checks the small badge that shows someone viewing or editing a record, and the painter of its
 * moving eyes. The painter is tested without a widget, by drawing chosen phases into an image and
 * counting pixels. The badge is tested as a shown widget, for its width limit and for how its
 * animation obeys the application's effects setting.
 */
#include "presentation/widgets/looking_eyes_painter.h"
#include "presentation/widgets/record_activity_indicator.h"
#include "support/wait_guard.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Far from white in red and green, so whitePixels() never counts the coloured parts of the
// drawing.
const QColor kColor(30, 90, 200);

// The eyes at a phase, painted four times larger on a transparent image.
QImage eyesAt(double phase) {
    // At four times the size this covers 24 by 20 units, which leaves room for an open eye 18
    // units high and its stroke.
    QImage image(96, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(4, 4);
    detail::LookingEyesPainter(kColor, phase).paint(painter);
    return image;
}

int whitePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The limits leave out transparent pixels and the blended edges between white and the
            // colour.
            if (c.alpha() > 200 && c.red() > 230 && c.green() > 230 && c.blue() > 230) ++count;
        }
    return count;
}

// Counts rows with at least one painted pixel, which gives the height of the drawing; the break
// keeps a row from being counted twice.
int paintedRows(const QImage& image) {
    int rows = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) {
                ++rows;
                break;
            }
    return rows;
}

TEST(RecordActivityIndicatorTest, EyesBlinkToTheirOutline) {
    // The blink takes phases 0.825 to 0.875: the eye is fully open at both ends and shut to 12% of
    // its height in the middle, 18 * 0.12 = 2.16.
    EXPECT_DOUBLE_EQ(detail::LookingEyesPainter::eyeHeight(0.5), 18);
    EXPECT_NEAR(detail::LookingEyesPainter::eyeHeight(0.85), 2.16, 1e-9);
    EXPECT_DOUBLE_EQ(detail::LookingEyesPainter::eyeHeight(0.825), 18);
    EXPECT_DOUBLE_EQ(detail::LookingEyesPainter::eyeHeight(0.875), 18);

    const QImage open = eyesAt(0.5);
    EXPECT_GT(whitePixels(open), 100);
    // The open eye alone takes 72 rows, and the stroke around it must add some more.
    EXPECT_GT(paintedRows(open), 4 * 18);

    // Closed: no white and no pupil, only the flat outline (2.16 px plus the
    // 1.5 px stroke, times four).
    const QImage closed = eyesAt(0.85);
    EXPECT_EQ(whitePixels(closed), 0);
    // (2.16 + 1.5) * 4 is 14.64 pixels, so 16 rows leave a little for smoothed edges.
    EXPECT_LE(paintedRows(closed), 4 * 4);
    EXPECT_GT(paintedRows(closed), 0);

    const detail::LookingEyesPainter painter(kColor, 0.3);
    EXPECT_FALSE(painter.shouldRepaint(detail::LookingEyesPainter(kColor, 0.3)));
    EXPECT_TRUE(painter.shouldRepaint(detail::LookingEyesPainter(kColor, 0.31)));
    EXPECT_TRUE(painter.shouldRepaint(detail::LookingEyesPainter(Qt::red, 0.3)));
}

TEST(RecordActivityIndicatorTest, LongLabelIsCutWithinTheBadge) {
    QWidget header;
    auto* layout = new QHBoxLayout(&header);
    const QString label = QStringLiteral(
        "Someone on another device is editing this record right now, "
        "so wait until they are done");
    auto* badge = new RecordActivityIndicator(true, label, kColor);
    auto* small = new RecordActivityIndicator(false, QStringLiteral("Viewing"), kColor);
    // The layout makes the header the parent of both badges, so they are deleted with it.
    layout->addWidget(badge);
    layout->addWidget(small);
    layout->addStretch();
    header.resize(1200, 60);
    header.show();
    QApplication::processEvents();

    // The header is wide enough for more, so it is the badge's own limit that holds. The short
    // badge then shows that the width follows the text up to that limit.
    EXPECT_LE(badge->width(), RecordActivityIndicator::kMaxWidth);
    EXPECT_LE(badge->grab().width(), RecordActivityIndicator::kMaxWidth);
    EXPECT_EQ(badge->height(), 30);
    EXPECT_LT(small->width(), RecordActivityIndicator::kMaxWidth);
    // The cut text can still be read in full from the tooltip and by a screen reader.
    EXPECT_EQ(badge->toolTip(), label);
    EXPECT_EQ(badge->accessibleName(), label);
    // The drawing is painted by the badge: no child to reach by accessibility.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(badge)->childCount(), 0);
}

// The drawing runs only while Qt's UI effects are on; off, it stands still
// where it stopped.
TEST(RecordActivityIndicatorTest, StandsStillWithEffectsOff) {
    // The setting belongs to the whole application, so it is kept here and put back at the end for
    // the other tests.
    const bool effects = QApplication::isEffectEnabled(Qt::UI_General);
    QApplication::setEffectEnabled(Qt::UI_General, false);
    for (const bool editing : {false, true}) {
        RecordActivityIndicator badge(editing, QStringLiteral("Viewing"), kColor);
        badge.show();
        const QImage still = badge.grab().toImage();
        QTest::qWait(150);
        EXPECT_FALSE(badge.isAnimating());
        EXPECT_EQ(badge.phase(), 0);
        EXPECT_EQ(badge.grab().toImage(), still);

        QApplication::setEffectEnabled(Qt::UI_General, true);
        // Each change of the setting is followed by hiding and showing the badge, so that it
        // starts again under the new value.
        badge.hide();
        badge.show();
        // Waits for the phase to move on a little, so that the picture can differ from the still
        // one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return badge.phase() > 0.03; }, kWaitGuardMs));
        EXPECT_NE(badge.grab().toImage(), still);

        QApplication::setEffectEnabled(Qt::UI_General, false);
        badge.hide();
        badge.show();
        // The badge has moved on from 0 by now, so this shows that it keeps the phase it stopped
        // at.
        const double stopped = badge.phase();
        const QImage stoppedImage = badge.grab().toImage();
        QTest::qWait(150);
        EXPECT_EQ(badge.phase(), stopped);
        EXPECT_EQ(badge.grab().toImage(), stoppedImage);
    }
    QApplication::setEffectEnabled(Qt::UI_General, effects);
}

}  // namespace

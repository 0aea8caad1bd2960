#include "presentation/utils/fixed_pitch_font.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <gtest/gtest.h>

// Whatever the machine's font set maps the system fixed font to, the font
// code and log views get resolves to a fixed-pitch face.
TEST(FixedPitchFontTest, ResolvesToAFixedPitchFaceAtTheSizeAsked) {
    struct Case {
        int asked;
        int expected;
    };
    const int systemSize = QFontDatabase::systemFont(QFontDatabase::FixedFont).pointSize();
    for (const Case& c : {Case{12, 12}, Case{9, 9}, Case{-1, systemSize}}) {
        SCOPED_TRACE(c.asked);
        const QFont font = fixedPitchFont(c.asked);
        const QFontInfo info(font);
        EXPECT_TRUE(info.fixedPitch()) << "resolved to " << info.family().toStdString();
        EXPECT_EQ(font.pointSize(), c.expected);
    }
}

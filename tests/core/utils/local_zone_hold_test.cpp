/*
 * Checks that conversions between UTC and local time use the right zone while the process's zone
 * keeps changing, both under a LocalZoneHold and without one.
 */
#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"
#include "core/utils/local_zone_hold.h"
#include "scoped_local_zone.h"

#include <gtest/gtest.h>

// Each hold reads the zone in effect when it starts, nested holds keep it,
// and conversions outside any hold follow a zone changed in between.
TEST(LocalZoneHold, EachHoldTakesTheZoneInEffectAtItsStart) {
    const qint64 moment = DateTimeValue::utc(2024, 7, 15, 12, 7)->microsecondsSinceEpoch();
    const struct {
        const char* zone;
        const char* localStamp;
        const char* wallReadAsUtc;
    } cases[] = {
        {"Europe/Berlin", "2024-07-15T14:07:00.000", "2024-07-15T10:07:00.000Z"},
        {"Asia/Kolkata", "2024-07-15T17:37:00.000", "2024-07-15T06:37:00.000Z"},
        {"America/St_Johns", "2024-07-15T09:37:00.000", "2024-07-15T14:37:00.000Z"},
    };
    // The two lambdas cover both directions. In Berlin in July, two hours ahead, the moment 12:07
    // UTC shows as 14:07, and the wall-clock time 12:07 is 10:07 UTC.
    const auto localStamp = [&] {
        return formatIsoTimestamp(*DateTimeValue::fromMicrosecondsSinceEpoch(moment, false));
    };
    const auto wallReadAsUtc = [] { return formatIsoTimestamp(DateTimeValue::local(2024, 7, 15, 12, 7)->toUtc()); };
    // The second round comes back to zones already used, so a zone remembered from an earlier hold
    // would show up as a wrong stamp.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            ScopedLocalZone zone(c.zone);
            {
                const LocalZoneHold hold;
                EXPECT_EQ(localStamp(), QString::fromLatin1(c.localStamp)) << c.zone << " round " << round;
                const LocalZoneHold nested;
                EXPECT_EQ(wallReadAsUtc(), QString::fromLatin1(c.wallReadAsUtc)) << c.zone << " round " << round;
            }
            // Both holds have ended here, the nested one first, and no hold is current any more.
            EXPECT_EQ(LocalZoneHold::current(), 0u);
        }
        // No hold is active now, so these conversions must follow the change to UTC at once.
        ScopedLocalZone zone("UTC");
        EXPECT_EQ(localStamp(), "2024-07-15T12:07:00.000") << "round " << round;
        EXPECT_EQ(wallReadAsUtc(), "2024-07-15T12:07:00.000Z") << "round " << round;
    }
}

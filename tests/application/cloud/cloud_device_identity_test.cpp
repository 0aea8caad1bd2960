/*
 * Checks how CloudDeviceIdentity makes, stores and reads back two ids: the install id, created on
 * demand, and the device id the server gives. Stored values are written as raw text straight into
 * a MemoryPreferenceStore under the class's own keys and then read through the identity object, so
 * trimming and range checks are exercised without a server.
 */
#include "application/cloud/cloud_device_identity.h"
#include "core/prefs/memory_preference_store.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace {

TEST(CloudDeviceIdentityTest, InstallIdsAreRandomAndKeepTheirForm) {
    const QRegularExpression form(QStringLiteral("^bq-[0-9a-f]{1,16}-[0-9a-f]{1,16}$"));
    QSet<QString> seen;
    int longParts = 0;
    for (int i = 0; i < 64; ++i) {
        const QString id = CloudDeviceIdentity::newInstallId();
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        const QStringList parts = id.split(QLatin1Char('-'));
        // A random 64-bit value has fewer than 15 hex digits once in 256, so about 63 of the 64
        // ids should count here. value() gives an empty string for a missing part, so a malformed
        // id is merely not counted.
        if (parts.value(1).size() > 14 && parts.value(2).size() > 14) ++longParts;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 64) << "ids made in the same instant must differ";
    // Random 64-bit parts: nearly all have 15 or 16 hex digits, which a
    // clock reading in microseconds (13 digits) does not.
    EXPECT_GT(longParts, 56);
}

TEST(CloudDeviceIdentityTest, InstallIdIsMadeOnceAndStoredValuesAreTrimmed) {
    MemoryPreferenceStore prefs;
    CloudDeviceIdentity identity(prefs);
    const QString made = identity.ensureInstallId();
    EXPECT_EQ(prefs.getString(CloudDeviceIdentity::kInstallIdKey), std::optional<QString>(made));
    EXPECT_EQ(identity.ensureInstallId(), made);

    prefs.setString(CloudDeviceIdentity::kInstallIdKey, QStringLiteral("  bq-1-2 "));
    EXPECT_EQ(identity.ensureInstallId(), QStringLiteral("bq-1-2"));
    // Text that is blank after trimming counts as no id, so a new one is made.
    prefs.setString(CloudDeviceIdentity::kInstallIdKey, QStringLiteral("   "));
    const QString remade = identity.ensureInstallId();
    EXPECT_TRUE(remade.startsWith(QLatin1String("bq-")));
    EXPECT_NE(remade, made);
}

TEST(CloudDeviceIdentityTest, ServerDeviceIdIsAPositiveIntegerBelowTheCloudIdLimit) {
    const struct {
        const char* stored;
        std::optional<qint64> expected;
    } cases[] = {
        {"7", 7},
        {" 12 ", 12},
        {"2147483647", 2147483647},
        {"2147483648", std::nullopt},
        {"0", std::nullopt},
        {"-3", std::nullopt},
        {"abc", std::nullopt},
        {"4.5", std::nullopt},
        {"", std::nullopt},
    };
    MemoryPreferenceStore prefs;
    CloudDeviceIdentity identity(prefs);
    // A missing key must give no id, just like the empty text in the last row.
    EXPECT_EQ(identity.loadServerDeviceId(), std::nullopt);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        prefs.setString(CloudDeviceIdentity::kServerDeviceIdKey, QLatin1String(c.stored));
        EXPECT_EQ(identity.loadServerDeviceId(), c.expected);
    }
    identity.saveServerDeviceId(42);
    EXPECT_EQ(prefs.getString(CloudDeviceIdentity::kServerDeviceIdKey), std::optional<QString>(QStringLiteral("42")));
    EXPECT_EQ(identity.loadServerDeviceId(), std::optional<qint64>(42));
}

}  // namespace

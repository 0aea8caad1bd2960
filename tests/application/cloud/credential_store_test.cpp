/*
 * Checks the behaviour expected of two credential stores, one held in memory and one backed by the
 * system keychain. Calls on a store are driven to their end by runToEnd: a read then yields a
 * value or an error, while a write or remove yields just the exception pointer. The in-memory
 * store shows that keys stay separate and that a switched failure can be undone. The keychain
 * store runs against a session bus address where nothing listens. Failures are judged by
 * rethrowing the captured exception and looking at its type and text.
 */
#include "application/cloud/keychain_credential_store.h"
#include "application/cloud/memory_credential_store.h"
#include "support/coro_wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(CredentialStoreTest, KeepsTheThreeSecretsApart) {
    MemoryCredentialStore store;
    // The spaces around both values would vanish if the store trimmed its input, and the reads
    // below would then fail.
    waitForTask(store.write(CredentialStore::kCloudApiKey, QStringLiteral("  key ")));
    waitForTask(store.write(CredentialStore::kCloudPass, QStringLiteral(" pass ")));
    EXPECT_EQ(runToEnd(store.read(CredentialStore::kCloudApiKey)).value,
              std::optional<QString>(QStringLiteral("  key ")));
    EXPECT_EQ(runToEnd(store.read(CredentialStore::kCloudPass)).value,
              std::optional<QString>(QStringLiteral(" pass ")));
    EXPECT_EQ(runToEnd(store.read(CredentialStore::kCloudApiKey)).value,
              std::optional<QString>(QStringLiteral("  key ")))
        << "a read leaves the stored value in place";
    const auto missing = runToEnd(store.read(CredentialStore::kAccountToken));
    ASSERT_FALSE(missing.error);
    // The outer optional says that the read produced a result, the inner one whether a secret
    // exists, so a missing key is an empty inner value without an error.
    ASSERT_TRUE(missing.value.has_value());
    EXPECT_FALSE(missing.value->has_value());
    waitForTask(store.remove(CredentialStore::kCloudPass));
    EXPECT_FALSE(runToEnd(store.read(CredentialStore::kCloudPass)).value->has_value());
}

TEST(CredentialStoreTest, AFailingStoreRaisesOnEveryCall) {
    MemoryCredentialStore store;
    // Written before the failure is switched on, so the read after heal() also shows that the
    // failed remove left this value alone.
    waitForTask(store.write(CredentialStore::kCloudApiKey, QStringLiteral("key")));
    store.failWith(QStringLiteral("No keyring daemon"));
    const auto expectRaises = [](std::exception_ptr error, const char* what) {
        SCOPED_TRACE(what);
        // A failed ASSERT returns from the lambda alone, which keeps a null pointer away from
        // rethrow_exception while the remaining calls are still checked.
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const CredentialStoreError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("No keyring daemon"));
        } catch (...) {
            ADD_FAILURE() << "not a CredentialStoreError";
        }
    };
    expectRaises(runToEnd(store.read(CredentialStore::kCloudApiKey)).error, "read of a stored key");
    expectRaises(runToEnd(store.read(CredentialStore::kAccountToken)).error, "read of a missing key");
    expectRaises(runToEnd(store.write(CredentialStore::kCloudPass, QStringLiteral("p"))), "write");
    expectRaises(runToEnd(store.remove(CredentialStore::kCloudApiKey)), "remove");
    store.heal();
    EXPECT_EQ(runToEnd(store.read(CredentialStore::kCloudApiKey)).value, std::optional<QString>(QStringLiteral("key")));
    EXPECT_FALSE(runToEnd(store.read(CredentialStore::kCloudPass)).value->has_value())
        << "the failed write kept nothing";
}

// With no keyring service on the session bus, every call of the system's
// store fails as "unavailable", with the plain text that says what to
// start, never the store's own "Unknown error"; nothing is kept elsewhere.
TEST(KeychainCredentialStoreTest, WithoutAKeyringServiceEveryCallSaysSoPlainly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A path inside a fresh temporary directory has no socket behind it, so connecting fails even
    // on a machine with a running keyring. The variable belongs to the whole process and is set
    // before the store is built.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath(QStringLiteral("no-bus")).toUtf8());
    KeychainCredentialStore store(QStringLiteral("brelloquin-test-no-keyring"));
    const auto expectUnavailable = [](std::exception_ptr error, const char* what) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(error);
        try {
            std::rethrow_exception(error);
        } catch (const CredentialStoreError& e) {
            EXPECT_EQ(e.kind(), CredentialStoreError::Kind::unavailable) << e.detail().toStdString();
            EXPECT_EQ(e.message(), CredentialStoreError::unavailableText());
            EXPECT_FALSE(e.detail().isEmpty());
        } catch (...) {
            ADD_FAILURE() << "not a CredentialStoreError";
        }
    };
    expectUnavailable(runToEnd(store.write(CredentialStore::kCloudPass, QStringLiteral("hush"))), "write");
    expectUnavailable(runToEnd(store.read(CredentialStore::kCloudPass)).error, "read");
    expectUnavailable(runToEnd(store.remove(CredentialStore::kCloudPass)), "remove");
    // isNull tells an unset variable from one set to an empty string, so later tests in the
    // process find the state they had before.
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

}  // namespace

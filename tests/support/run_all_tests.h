#pragma once
// The body of the test mains: App is QCoreApplication for the tests of the
// floors below presentation and QApplication (offscreen) for the UI tests.
#include <QCoreApplication>
#include <QStandardPaths>
#include <QThreadPool>

#include "support/cloud/loopback_only_environment.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// OpenSSL is not built with the sanitizer, but its allocations pass through
// the sanitizer's allocator, which records a stack trace and fills every
// block: a key derivation allocates in each of its many thousand rounds,
// which made every open of an encrypted file several times slower than the
// rest of a test. OpenSSL's blocks come from the C library instead; the
// sanitizer still checks every allocation of our own code.
#define BRELLOQUIN_OPENSSL_PLAIN_MALLOC 1
#include <openssl/crypto.h>

#include <cstddef>

extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace test_main_detail {
inline void* opensslMalloc(std::size_t n, const char*, int) { return __libc_malloc(n); }
inline void* opensslRealloc(void* p, std::size_t n, const char*, int) { return __libc_realloc(p, n); }
inline void opensslFree(void* p, const char*, int) { __libc_free(p); }
}  // namespace test_main_detail
#endif

template <typename App>
int runAllTests(int argc, char** argv) {
#if defined(BRELLOQUIN_OPENSSL_PLAIN_MALLOC)
    // Before anything of OpenSSL's is allocated (it refuses afterwards).
    CRYPTO_set_mem_functions(test_main_detail::opensslMalloc, test_main_detail::opensslRealloc,
                             test_main_detail::opensslFree);
#endif
    QStandardPaths::setTestModeEnabled(true);
    App app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("BrelloquinTests"));
    QCoreApplication::setApplicationName(QStringLiteral("BrelloquinTests"));
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new LoopbackOnlyEnvironment);
    const int result = RUN_ALL_TESTS();
    // Work a test left running ends, and the pool's threads exit, before the
    // leak checker looks: a thread still exiting at that moment holds
    // per-thread library state (OpenSSL's) that would count as leaked.
    QThreadPool::globalInstance()->waitForDone();
    return result;
}

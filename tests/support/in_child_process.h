#pragma once
// Runs a check in a child process: the test binary started again for this
// test alone (gtest's "threadsafe" death-test style), so a stack overflow or
// another crash of the code under test fails this one case instead of
// ending the whole test run. `check` returns an empty text when all holds,
// or what it found otherwise; the child exits 0 only for an empty text, and
// a failing case shows the child's output.
#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// The child ends without its fixture's teardown, so its temporary folders
// are made inside one of the parent's (TMPDIR while the child runs), which
// the parent removes afterwards.
class ChildTemporaryFolder {
public:
    ChildTemporaryFolder() : m_had(qEnvironmentVariableIsSet("TMPDIR")), m_old(qgetenv("TMPDIR")) {
        qputenv("TMPDIR", m_dir.path().toLocal8Bit());
    }
    ~ChildTemporaryFolder() {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }
    ChildTemporaryFolder(const ChildTemporaryFolder&) = delete;
    ChildTemporaryFolder& operator=(const ChildTemporaryFolder&) = delete;

private:
    QTemporaryDir m_dir;
    bool m_had;
    QByteArray m_old;
};

#define EXPECT_HOLDS_IN_CHILD_PROCESS(check)                                                      \
    do {                                                                                          \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                           \
        const ChildTemporaryFolder childTemporaryFolder_;                                         \
        EXPECT_EXIT(                                                                              \
            {                                                                                     \
                const std::string complaint_ = (check)();                                         \
                std::fprintf(stderr, "%s\n", complaint_.empty() ? "holds" : complaint_.c_str());  \
                std::fflush(stderr);                                                              \
                std::_Exit(complaint_.empty() ? 0 : 1);                                           \
            },                                                                                    \
            ::testing::ExitedWithCode(0), "");                                                    \
    } while (false)

// `depth` nested arrays around `inner`: [[[…inner…]]].
inline std::string deepJsonArrays(int depth, const std::string& inner = {}) {
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

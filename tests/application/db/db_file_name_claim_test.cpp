#include "application/db/db_file_name_claim.h"
#include "application/security/cipher_test_support.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <atomic>
#include <latch>
#include <map>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using cipher_test::writeFile;

class DbFileNameClaimTest : public TempDirTest {};

// Taken names number on before the extension (or at the end without one);
// a name whose file is gone but whose log is still there is not free.
TEST_F(DbFileNameClaimTest, TakenNamesAreNumbered) {
    const QString folder = path(QStringLiteral("names"));
    {
        DbFileNameClaim free(folder, QStringLiteral("sales.bq"));
        EXPECT_EQ(free.path(), folder + QStringLiteral("/sales.bq"));
    }
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/sales.bq")));
    writeFile(folder + QStringLiteral("/sales.bq"), "x");
    writeFile(folder + QStringLiteral("/sales_1.bq-wal"), "x");
    {
        DbFileNameClaim next(folder, QStringLiteral("sales.bq"));
        EXPECT_EQ(next.path(), folder + QStringLiteral("/sales_2.bq"));
    }
    writeFile(folder + QStringLiteral("/notes"), "x");
    DbFileNameClaim plain(folder, QStringLiteral("notes"));
    EXPECT_EQ(plain.path(), folder + QStringLiteral("/notes_1"));
}

// Holds the claims' steps for one test and lets them go at its end.
class ClaimStepPause {
public:
    explicit ClaimStepPause(DbFileNameClaim::StepPause pause) {
        DbFileNameClaim::pauseAtStepsForTests(std::move(pause));
    }
    ~ClaimStepPause() { DbFileNameClaim::pauseAtStepsForTests({}); }
    ClaimStepPause(const ClaimStepPause&) = delete;
    ClaimStepPause& operator=(const ClaimStepPause&) = delete;
};

// Claimers of one name, on threads of their own, each get a name of their
// own, made as an empty file; the names kept stay, and a claimer that gives
// up leaves nothing. Every claimer still looking finds each name free
// before any of them takes it: they all race for every name, on every run.
TEST_F(DbFileNameClaimTest, ClaimersAtOnceGetNamesOfTheirOwn) {
    constexpr int kClaimers = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const QString folder = path(QStringLiteral("race-%1").arg(round));
        // The k-th name is raced for by the claimers that lost the k before.
        std::map<QString, std::unique_ptr<std::latch>> allSawItFree;
        for (int k = 0; k < kClaimers; ++k)
            allSawItFree[folder + (k == 0 ? QStringLiteral("/shop.bq") : QStringLiteral("/shop_%1.bq").arg(k))] =
                std::make_unique<std::latch>(kClaimers - k);
        const ClaimStepPause pause([&](DbFileNameClaim::Step step, const QString& path) {
            if (step != DbFileNameClaim::Step::NameSeenFree) return;
            const auto it = allSawItFree.find(path);
            if (it != allSawItFree.end()) it->second->arrive_and_wait();
        });
        std::vector<QString> taken(kClaimers);
        std::vector<std::unique_ptr<DbFileNameClaim>> held(kClaimers);
        std::vector<std::thread> claimers;
        for (int n = 0; n < kClaimers; ++n) {
            claimers.emplace_back([&, n] {
                held[size_t(n)] = std::make_unique<DbFileNameClaim>(folder, QStringLiteral("shop.bq"));
                taken[size_t(n)] = held[size_t(n)]->path();
                // Half keep their file, half give up while others still claim.
                if (n % 2 == 0) held[size_t(n)]->keep();
            });
        }
        for (std::thread& claimer : claimers) claimer.join();
        QSet<QString> names;
        for (int n = 0; n < kClaimers; ++n) {
            names.insert(taken[size_t(n)]);
            EXPECT_TRUE(QFileInfo(taken[size_t(n)]).isFile()) << qPrintable(taken[size_t(n)]);
            EXPECT_EQ(QFileInfo(taken[size_t(n)]).size(), 0);
        }
        EXPECT_EQ(names.size(), kClaimers);
        held.clear();
        QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList kept;
        for (int n = 0; n < kClaimers; n += 2) kept << QFileInfo(taken[size_t(n)]).fileName();
        left.sort();
        kept.sort();
        EXPECT_EQ(left, kept);
    }
}

// A sweep on another thread, run whole while the claim has found its name
// free and again while it holds the name with its empty file not yet
// built, leaves the claim as it is: a live claim is never an ended job's
// leftover.
TEST_F(DbFileNameClaimTest, ASweepLeavesAClaimAnotherThreadHolds) {
    const QString folder = path(QStringLiteral("swept"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::binary_semaphore sweepNow(0);
        std::binary_semaphore swept(0);
        std::atomic<bool> claiming = true;
        std::atomic<int> sweepsBetween = 0;
        std::thread sweeper([&] {
            for (;;) {
                sweepNow.acquire();
                if (!claiming) return;
                DbFileNameClaim::sweep(folder);
                swept.release();
            }
        });
        QString claimed;
        std::unique_ptr<DbFileNameClaim> claim;
        {
            const std::thread::id claimer = std::this_thread::get_id();
            const ClaimStepPause pause([&](DbFileNameClaim::Step step, const QString&) {
                if (std::this_thread::get_id() != claimer || step == DbFileNameClaim::Step::SweepFoundClaim) return;
                sweepNow.release();
                swept.acquire();
                ++sweepsBetween;
            });
            claim = std::make_unique<DbFileNameClaim>(folder, QStringLiteral("crm.bq"));
            claimed = claim->path();
        }
        claiming = false;
        sweepNow.release();
        sweeper.join();
        EXPECT_EQ(sweepsBetween.load(), 2);
        DbFileNameClaim::sweep(folder);
        EXPECT_TRUE(QFileInfo::exists(claimed));
        EXPECT_TRUE(QFileInfo::exists(claimed + DbFileNameClaim::kLockSuffix));
        claim.reset();
        EXPECT_FALSE(QFileInfo::exists(claimed));
    }
}

// A sweep that found a claim's lock looks at it only after the claim has
// kept its still empty file: the file is its caller's now, not a killed
// job's leftover, and stays.
TEST_F(DbFileNameClaimTest, ASweepThatFoundAClaimLeavesTheFileKeptMeanwhile) {
    const QString folder = path(QStringLiteral("kept"));
    DbFileNameClaim claim(folder, QStringLiteral("ledger.bq"));
    std::binary_semaphore found(0);
    std::binary_semaphore kept(0);
    std::thread sweeper;
    {
        const ClaimStepPause pause([&](DbFileNameClaim::Step step, const QString& path) {
            if (step != DbFileNameClaim::Step::SweepFoundClaim || path != claim.path()) return;
            found.release();
            kept.acquire();
        });
        sweeper = std::thread([&] { DbFileNameClaim::sweep(folder); });
        found.acquire();
        claim.keep();
        kept.release();
        sweeper.join();
    }
    EXPECT_TRUE(QFileInfo(claim.path()).isFile());
    EXPECT_FALSE(QFileInfo::exists(claim.path() + DbFileNameClaim::kLockSuffix));
    DbFileNameClaim::sweep(folder);
    EXPECT_TRUE(QFileInfo(claim.path()).isFile());
}

}  // namespace

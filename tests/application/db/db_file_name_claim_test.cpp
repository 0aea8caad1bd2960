#include "application/db/db_file_name_claim.h"
#include "application/security/cipher_test_support.h"
#include "support/temp_dir_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <latch>
#include <memory>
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

// Claimers of one name started together, on threads of their own, each get
// a name of their own, made as an empty file; the names kept stay, and a
// claimer that gives up leaves nothing.
TEST_F(DbFileNameClaimTest, ClaimersAtOnceGetNamesOfTheirOwn) {
    constexpr int kClaimers = 8;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const QString folder = path(QStringLiteral("race-%1").arg(round));
        std::vector<QString> taken(kClaimers);
        std::vector<std::unique_ptr<DbFileNameClaim>> held(kClaimers);
        std::latch start(kClaimers);
        std::vector<std::thread> claimers;
        for (int n = 0; n < kClaimers; ++n) {
            claimers.emplace_back([&, n] {
                start.arrive_and_wait();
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

// A sweep on one thread while another thread holds its claim (the empty
// file not yet built) leaves the claim as it is: a live claim is never an
// ended job's leftover, however the two interleave.
TEST_F(DbFileNameClaimTest, ASweepLeavesAClaimAnotherThreadHolds) {
    const QString folder = path(QStringLiteral("swept"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::latch start(2);
        QString claimed;
        std::unique_ptr<DbFileNameClaim> claim;
        std::thread claimer([&] {
            start.arrive_and_wait();
            claim = std::make_unique<DbFileNameClaim>(folder, QStringLiteral("crm.bq"));
            claimed = claim->path();
        });
        std::thread sweeper([&] {
            start.arrive_and_wait();
            DbFileNameClaim::sweep(folder);
        });
        claimer.join();
        sweeper.join();
        DbFileNameClaim::sweep(folder);
        EXPECT_TRUE(QFileInfo::exists(claimed));
        EXPECT_TRUE(QFileInfo::exists(claimed + DbFileNameClaim::kLockSuffix));
        claim.reset();
        EXPECT_FALSE(QFileInfo::exists(claimed));
    }
}

}  // namespace

#include "application/db/db_bootstrapper.h"
#include "application/security/cipher_test_support.h"
#include "core/errors/app_exception.h"
#include "core/prefs/memory_preference_store.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <gtest/gtest.h>

class DbBootstrapperTest : public TempDirTest {
protected:
    // The failure text of validateOpenBrelloquinDb on the file, or none.
    std::optional<QString> validate(const QString& file) {
        auto db = SqliteDb::open(file);
        std::optional<QString> failure;
        try {
            DbBootstrapper::validateOpenBrelloquinDb(*db);
        } catch (const AppException& e) {
            failure = e.toString();
        }
        db->dispose();
        return failure;
    }
};

TEST_F(DbBootstrapperTest, RefusesOnlyFormatsNewerThanOne) {
    const std::pair<int, std::optional<QString>> cases[] = {
        {0, std::nullopt},
        {1, std::nullopt},
        {2, QStringLiteral("Exception: DB schema_version=2 is newer than supported=1")},
    };
    for (const auto& [version, expected] : cases) {
        SCOPED_TRACE(version);
        const QString file = path(QStringLiteral("v%1.db").arg(version));
        cipher_test::rawOpen(file)->execute(QStringLiteral("PRAGMA user_version = %1;").arg(version));
        EXPECT_EQ(validate(file), expected);
    }
}

TEST_F(DbBootstrapperTest, ADamagedFileFailsTheQuickCheck) {
    const QString file = path(QStringLiteral("damaged.db"));
    {
        auto c = cipher_test::rawOpen(file);
        c->execute(QStringLiteral("PRAGMA page_size = 4096;"));
        cipher_test::writeRows(*c, QStringLiteral("t"), 2000);
        c->execute(QStringLiteral("CREATE INDEX t_body ON t(body);"));
    }
    cipher_test::damageFile(file, 4096 * 20 + 100, 400);
    const std::optional<QString> failure = validate(file);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Exception: SQLite quick_check failed: "))) << qPrintable(*failure);
}

TEST_F(DbBootstrapperTest, AMissingFileFailsTheExistenceCheck) {
    EXPECT_NO_THROW(DbBootstrapper::validateBrelloquinDb(emptyFile(QStringLiteral("here.bq"))));
    try {
        DbBootstrapper::validateBrelloquinDb(path(QStringLiteral("gone.bq")));
        ADD_FAILURE() << "no failure";
    } catch (const AppException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("Exception: DB file does not exist: ") + path(QStringLiteral("gone.bq")));
    }
    MemoryPreferenceStore prefs;
    DbBootstrapper(prefs).saveLastPath(QStringLiteral("/a/b.bq"));
    EXPECT_EQ(prefs.getString(QStringLiteral("last_db_path")), QStringLiteral("/a/b.bq"));
}

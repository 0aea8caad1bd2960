#include "data/sqlite/sqlcipher_log.h"
#include "data/sqlite/sqlite_db.h"
#include "support/temp_dir_fixture.h"

#include <QFile>

namespace {

class SqlCipherLogTest : public TempDirTest {
protected:
    void TearDown() override { SqlCipherLog::route(QString()); }

    // Opens the encrypted file with a key it was not made with: SQLCipher
    // logs the failed page check before the open fails.
    void openWithWrongKey() {
        EXPECT_ANY_THROW(SqliteDb::openInternal(m_path, true, true, QStringLiteral("not the key")));
    }
    QByteArray logText(const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void makeEncryptedFile() {
        m_path = emptyFile(QStringLiteral("keyed.bq"));
        auto db = SqliteDb::openEncrypted(m_path);
        db->connection()->execute(QStringLiteral("CREATE TABLE t (x)"));
        db->dispose();
    }

    QString m_path;
};

}  // namespace

TEST_F(SqlCipherLogTest, LibraryLinesGoToTheGivenLogOnlyWhileRouted) {
    makeEncryptedFile();
    const QString log = path(QStringLiteral("app.log"));
    ASSERT_TRUE(SqlCipherLog::route(log));
    openWithWrongKey();
    // Switching the route closes the library's file, which writes out what
    // it holds.
    ASSERT_TRUE(SqlCipherLog::route(QString()));
    const QByteArray routed = logText(log);
    EXPECT_TRUE(routed.toLower().contains("hmac")) << routed.toStdString();

    openWithWrongKey();
    ASSERT_TRUE(SqlCipherLog::route(log));
    ASSERT_TRUE(SqlCipherLog::route(QString()));
    EXPECT_EQ(logText(log).count("hmac") + logText(log).count("HMAC"), routed.count("hmac") + routed.count("HMAC"))
        << "nothing is logged while the route is off";
}

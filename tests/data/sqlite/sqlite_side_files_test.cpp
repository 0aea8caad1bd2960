#include "data/sqlite/sqlite_side_files.h"
#include "support/temp_dir_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using SqliteSideFilesTest = TempDirTest;

// What a "-journal" beside a file says: SQLite rolls back one whose first
// byte is not zero, so only such a one counts; with the header SQLite
// writes it is a write that did not end, anything else is damaged.
TEST_F(SqliteSideFilesTest, AJournalIsJudgedByItsHeader) {
    using Journal = SqliteSideFiles::Journal;
    const QByteArray magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    struct Case {
        const char* label;
        std::optional<QByteArray> journal;  // none: no journal
        Journal expected;
    };
    const Case cases[] = {
        {"none", std::nullopt, Journal::none},
        {"empty", QByteArray(), Journal::none},
        {"zeroed header", QByteArray(512, '\0') + QByteArray(100, 'x'), Journal::none},
        {"a rollback journal's header", magic + QByteArray(504, '\x01'), Journal::unfinished},
        {"the header alone", magic, Journal::unfinished},
        {"junk", QByteArray(3000, 'j'), Journal::damaged},
        {"the header's start alone", magic.left(5), Journal::damaged},
        {"the header one byte off", magic.left(7) + '\xd8', Journal::damaged},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString file = path(QStringLiteral("db%1.bq").arg(++number));
        if (c.journal) {
            QFile journal(file + QStringLiteral("-journal"));
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
            journal.write(*c.journal);
        }
        EXPECT_EQ(SqliteSideFiles::journalBeside(file), c.expected);
    }
}

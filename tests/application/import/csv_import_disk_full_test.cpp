#include "core/errors/storage_error_messages.h"
#include "csv_import_fixture.h"
#include "data/sqlite/error_text.h"
#include "support/fault_vfs.h"
#include "support/utf8_text.h"

#include <gtest/gtest.h>

namespace {

// The disk fills up while an import writes: the import fails as a whole,
// nothing of it stays, and its text names the cause.
TEST_F(CsvImportTest, ADiskFullImportKeepsNothingAndSaysTheDiskIsFull) {
    FaultVfs vfs;
    reopen();
    importRows({cells({"1", "first", "1", "1.5", "1", "2024-03-05"})});
    vfs.failAlways(FaultVfs::Op::write, dbPath() + QStringLiteral("-wal"), FaultVfs::Kind::diskFull);
    std::exception_ptr failure;
    try {
        importRows({cells({"2", "second", "2", "2.5", "0", "2024-03-06"}),
                    cells({"3", "third", "3", "3.5", "1", "2024-03-07"})});
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the import reported success";
    EXPECT_GT(vfs.failures(), 0);
    const QString text = errorText(failure);
    EXPECT_TRUE(text.startsWith(StorageErrorMessages().diskFull())) << text.toStdString();
    vfs.clear();
    EXPECT_EQ(items(), QStringList{QStringLiteral("1|first|1|1.5|1|2024-03-05|none")});
    closeDb();
}

}  // namespace

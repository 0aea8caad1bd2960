/*
 * Opening for writing creates the file, or empties one already there.
 */
#include "temp_dir_fixture.h"

#include <QFile>

QString TempDirTest::emptyFile(const QString& name) const {
    const QString p = path(name);
    QFile f(p);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(p);
    return p;
}

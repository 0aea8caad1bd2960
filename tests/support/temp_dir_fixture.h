#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A test with its own temporary folder, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()) << qPrintable(m_dir.errorString()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    const QTemporaryDir& dir() const { return m_dir; }

    // Creates an empty file (the way a new database file starts).
    QString emptyFile(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

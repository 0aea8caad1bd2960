#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Points the platform's temporary folder (TMPDIR) at `folder` for the life
// of this object, so a test sees every temporary file the code leaves.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const QString& folder)
        : m_saved(qgetenv("TMPDIR")), m_wasSet(qEnvironmentVariableIsSet("TMPDIR")) {
        qputenv("TMPDIR", QFile::encodeName(folder));
    }
    ~ScopedTmpDir() {
        if (m_wasSet)
            qputenv("TMPDIR", m_saved);
        else
            qunsetenv("TMPDIR");
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

private:
    QByteArray m_saved;
    bool m_wasSet;
};

#include "core/prefs/settings_preference_store.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Far longer than a read, change and write of the store takes.
constexpr int kExclusiveWaitMs = 30000;

// QSettings treats "/" as a group separator and "\" specially; preference
// keys are flat, so those characters are escaped.
QString settingsKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1Char('%'), QLatin1String("%25"));
    out.replace(QLatin1Char('/'), QLatin1String("%2F"));
    out.replace(QLatin1Char('\\'), QLatin1String("%5C"));
    return out;
}

QString preferenceKey(const QString& key) {
    QString out = key;
    out.replace(QLatin1String("%2F"), QLatin1String("/"));
    out.replace(QLatin1String("%5C"), QLatin1String("\\"));
    out.replace(QLatin1String("%25"), QLatin1String("%"));
    return out;
}

}  // namespace

SettingsPreferenceStore::SettingsPreferenceStore() : m_settings(std::make_unique<QSettings>()) {}

SettingsPreferenceStore::SettingsPreferenceStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

bool SettingsPreferenceStore::contains(const QString& key) const { return m_settings->contains(settingsKey(key)); }

void SettingsPreferenceStore::remove(const QString& key) {
    m_settings->remove(settingsKey(key));
    m_settings->sync();
}

QStringList SettingsPreferenceStore::keys() const {
    QStringList out;
    for (const QString& k : m_settings->allKeys()) out.append(preferenceKey(k));
    return out;
}

std::optional<QVariant> SettingsPreferenceStore::read(const QString& key) const {
    const QString k = settingsKey(key);
    if (!m_settings->contains(k)) return std::nullopt;
    return m_settings->value(k);
}

void SettingsPreferenceStore::write(const QString& key, const QVariant& value) {
    m_settings->setValue(settingsKey(key), value);
    m_settings->sync();
}

namespace {

// The store keeps its values in the registry, which has no folder to lock in.
bool settingsInRegistry(const QSettings& settings) {
#ifdef Q_OS_WIN
    return settings.format() == QSettings::NativeFormat;
#else
    Q_UNUSED(settings);
    return false;
#endif
}

}  // namespace

QString SettingsPreferenceStore::lockBase() const {
    if (settingsInRegistry(*m_settings))
        return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
            .filePath(QStringLiteral("preferences"));
    return m_settings->fileName();
}

void SettingsPreferenceStore::runExclusive(const std::function<void()>& change) {
    if (m_exclusiveDepth > 0) {
        change();
        return;
    }
    // The store's folder is made by its first write; the lock needs it now.
    const QString base = lockBase();
    QDir().mkpath(QFileInfo(base).absolutePath());
    QLockFile lock(base + QStringLiteral(".changing"));
    // Only a live owner holds it: an age never makes it stale.
    lock.setStaleLockTime(0);
    // A lock that cannot be made at all (a folder that cannot be written)
    // guards nothing the store could write there either.
    if (!lock.tryLock(kExclusiveWaitMs) && lock.error() == QLockFile::LockFailedError)
        throw AppException(QStringLiteral("The preferences are busy: ") + m_settings->fileName());
    // With no change of its own pending, a sync reads the file again.
    m_settings->sync();
    ++m_exclusiveDepth;
    try {
        change();
    } catch (...) {
        --m_exclusiveDepth;
        throw;
    }
    --m_exclusiveDepth;
}

void SettingsPreferenceStore::sweepInterruptedWrites() {
    if (settingsInRegistry(*m_settings)) return;
    const QFileInfo file(m_settings->fileName());
    const QDir folder = file.absoluteDir();
    if (!folder.exists()) return;
    const QString name = file.fileName();
    const QStringList names = folder.entryList({name + QStringLiteral(".*")},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Traces of takeovers first: the write lock below may be one's.
    for (const QString& entry : names) {
        if (!entry.endsWith(QStringLiteral(".rmlock"))) continue;
        QLockFile trace(folder.filePath(entry));
        trace.setStaleLockTime(0);
        if (trace.tryLock(0)) trace.unlock();
    }
    // The lock every write of the file holds while it writes.
    QLockFile writing(m_settings->fileName() + QStringLiteral(".lock"));
    writing.setStaleLockTime(0);
    if (!writing.tryLock(0)) return;
    const QRegularExpression own(QStringLiteral("\\A") + QRegularExpression::escape(name) +
                                 QStringLiteral("\\.[A-Za-z0-9]{6}\\z"));
    for (const QString& entry : names) {
        if (own.match(entry).hasMatch()) QFile::remove(folder.filePath(entry));
    }
    writing.unlock();
}

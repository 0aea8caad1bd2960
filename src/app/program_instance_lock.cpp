#include "app/program_instance_lock.h"

#include "app/app_language.h"
#include "app/app_locale_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

ProgramInstanceLock::ProgramInstanceLock(const QString& prefsFile) {
    if (prefsFile.isEmpty()) return;
    // The preferences' folder is made by their first write; the lock needs
    // it at the first start already.
    QDir().mkpath(QFileInfo(prefsFile).absolutePath());
    m_lock = std::make_unique<QLockFile>(prefsFile + QStringLiteral(".running"));
    // Held for the program's whole run: only an ended process makes it stale.
    m_lock->setStaleLockTime(0);
    // A lock that cannot be written at all (a read-only folder) stops no
    // one: the preferences cannot be written there either.
    m_held = m_lock->tryLock(0) || m_lock->error() != QLockFile::LockFailedError;
}

ProgramInstanceLock::~ProgramInstanceLock() {
    if (m_lock && m_lock->isLocked()) m_lock->unlock();
}

QString ProgramInstanceLock::alreadyRunningTitle() { return QStringLiteral("Brelloquin"); }

QString ProgramInstanceLock::alreadyRunningText(PreferenceStore& prefs) {
    const AppLocaleController locale(prefs);
    const bool russian = locale.resolvedLocale(AppLanguage::systemLocales()).language() == QLocale::Russian;
    return russian ? QStringLiteral("Brelloquin уже запущен. Продолжайте работу в открытом окне: вторая копия "
                                    "открыла бы те же базы данных и синхронизировала бы их одновременно с первой.")
                   : QStringLiteral("Brelloquin is already running. Go on in the window that is open: a second "
                                    "copy would open the same databases and sync them at the same time as the "
                                    "first.");
}

#pragma once

// The program as its host opens it, for tests that drive it: a temporary
// home holding the app's preferences and documents folder, one database
// registered as the last one opened, and the host window with the app
// library loaded from data/app.so.
#include "application/builder/builder_repo.h"
#include "application/calendar/calendar_repo.h"
#include "application/db/last_db_store.h"
#include "application/update/local_iso_time.h"
#include "core/prefs/settings_preference_store.h"
#include "data/db/sqlite3_executor.h"
#include "domain/meta/calendar_layout_settings.h"
#include "runner/linux/engine_library.h"
#include "runner/linux/host_window.h"
#include "runner/linux/linux_host.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>

// "Visits" with one visit today from 10:00 to 11:00, and a calendar of them
// whose week takes `weekLayout`.
inline void addVisits(Sqlite3Executor& exec, BuilderRepo& repo, CalendarWeekLayout weekLayout) {
    const QString visits = QStringLiteral("visits");
    repo.createEntity(visits, visits, QStringLiteral("Visits"), false);
    repo.createField(visits, visits, QStringLiteral("title"), QStringLiteral("Title"), QStringLiteral("text"), 1,
                     false, false);
    repo.createField(visits, visits, QStringLiteral("starts_at"), QStringLiteral("Starts"),
                     QStringLiteral("datetime"), 2, false, false);
    repo.createField(visits, visits, QStringLiteral("ends_at"), QStringLiteral("Ends"), QStringLiteral("datetime"), 3,
                     false, false);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    exec.rawUpdate(QStringLiteral("INSERT INTO visits(title, starts_at, ends_at) VALUES ('Dentist', ?, ?)"),
                   {today + QStringLiteral("T10:00:00"), today + QStringLiteral("T11:00:00")});
    CalendarRepo calendars(exec);
    const qint64 id = calendars.createCalendarView(QStringLiteral("Visits"));
    CalendarViewMeta view = calendars.listCalendarViews().first();
    view.settingsJson = CalendarLayoutSettings{}.copyWith({}, weekLayout).toJsonString();
    calendars.updateCalendarView(view);
    CalendarSourceMeta source;
    source.entityKey = visits;
    source.startField = QStringLiteral("starts_at");
    source.endField = QStringLiteral("ends_at");
    source.titleTemplate = QStringLiteral("{{title}}");
    source.allDayField = CalendarSourceMeta::kTimedMarker;
    calendars.upsertCalendarSource(std::nullopt, id, source);
}

class ProgramStart {
public:
    // Points HOME, the settings and the documents folder (with its
    // databases folder) into the temporary home. The settings are the
    // program's own, under the names the host gives the application, so a
    // host program started beside the test on the same home reads and locks
    // the same preference file.
    void enterHome() {
        ASSERT_TRUE(m_home.isValid());
        m_savedHome = qgetenv("HOME");
        m_savedNames = {QCoreApplication::organizationName(), QCoreApplication::applicationName()};
        QCoreApplication::setOrganizationName(QStringLiteral("Brelloquin"));
        QCoreApplication::setApplicationName(QStringLiteral("Brelloquin"));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // Test mode keeps the configuration under the home; the documents
        // folder is the home's.
        ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        ASSERT_TRUE(config.startsWith(m_home.path())) << config.toStdString();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        m_documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        ASSERT_TRUE(m_documents.startsWith(m_home.path())) << m_documents.toStdString();
        ASSERT_TRUE(QDir().mkpath(databases()));
    }
    QString documents() const { return m_documents; }
    QString databases() const { return m_documents + QStringLiteral("/databases"); }

    // Registers the database as the last one opened, and opens the host
    // window on it.
    void open(const QString& name, const QString& path) {
        SettingsPreferenceStore prefs;
        const LastDbStore store(prefs);
        store.addDbEntry(DbEntry(QStringLiteral("1"), name, path, QStringLiteral("t")));
        store.saveLastPath(path);
        store.setLastOpenOk(true);
        // The update check has just run: the program asks no server.
        prefs.setString(QStringLiteral("app_update_last_check_at_v1"),
                        formatLocalIsoTime(QDateTime::currentDateTime()));

        ASSERT_TRUE(m_engine.load()) << m_engine.errorString().toStdString();
        m_window = std::make_unique<HostWindow>(m_engine, QStringList());
        ASSERT_TRUE(openLinuxHostWindow(*m_window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_window->isVisible(); }, kWaitGuardMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }
    HostWindow* window() const { return m_window.get(); }

    // Closes the program and gives HOME back.
    void close() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w != m_window.get() && w->isVisible()) w->close();
        m_window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The program's background work ends before the test does: a worker
        // still running at exit stands in the way of the leak check.
        QThreadPool::globalInstance()->waitForDone(10000);
        qputenv("HOME", m_savedHome);
        QCoreApplication::setOrganizationName(m_savedNames.first);
        QCoreApplication::setApplicationName(m_savedNames.second);
    }

private:
    QTemporaryDir m_home;
    QByteArray m_savedHome;
    std::pair<QString, QString> m_savedNames;
    QString m_documents;
    EngineLibrary m_engine{QStringLiteral(BRELLOQUIN_APP_LIBRARY_PATH)};
    std::unique_ptr<HostWindow> m_window;
};

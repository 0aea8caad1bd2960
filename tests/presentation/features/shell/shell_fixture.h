/*
 * Provides the window, the published database session and the top bar options that the shell tests
 * share. The options are callbacks over members of the fixture: some read a member when the bar
 * asks, such as the location or the builder switch, and others record what the bar wanted done. A
 * test therefore steers a bar by changing members and checks it by reading the records. A database
 * counts as open after openDb(), which has to follow SetUp().
 */
#pragma once

#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "presentation/features/entity_browser/entity_browser_fixture.h"
#include "presentation/features/shell/shell_page.h"
#include "presentation/features/shell/top_bar.h"
#include "presentation/utils/link_opener.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"

#include <QTest>

#include <memory>

// Records the links handed to it instead of opening them.
class RecordingLinkOpener : public LinkOpener {
public:
    bool open(const QUrl& url) override {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

// A window with a snack bar messenger, the encrypted database of the entity
// browser tests (published as the open database when asked) and the top
// bar's options over recording callbacks.
class ShellTest : public EntityBrowserTest {
protected:
    void SetUp() override {
        EntityBrowserTest::SetUp();
        m_window.resize(1000, 700);
        // Shown before a bar is added, because in Qt a child widget is visible only while its
        // window is.
        m_window.show();
        m_messenger = new SnackBarMessenger(&m_window, nullptr);
    }
    // The session is withdrawn first, then the widgets go, then the event loop runs once, and the
    // base class comes last because it provides the database.
    void TearDown() override {
        m_sessions.set(nullptr);
        // Direct children are enough, as each deletes its own descendants; a list of the whole
        // tree would hold pointers to widgets already deleted.
        for (QWidget* child : m_window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
        // Reads of the closed session have ended; let their waiting
        // coroutines finish.
        QCoreApplication::processEvents();
        EntityBrowserTest::TearDown();
    }

    // The session uses the handle the base fixture already holds, so both work on the same open
    // database. Passing std::nullopt publishes a database without a name.
    void openDb(std::optional<QString> name = QStringLiteral("Shop")) {
        m_sessions.set(std::make_shared<DbSession>(dbPath(), 1, dbHandle(), std::move(name)));
    }

    // The callbacks capture the fixture and read its members when called, so a later change to
    // m_location or m_builder reaches a bar that already exists.
    TopBar::Options barOptions() {
        TopBar::Options o;
        o.sessions = &m_sessions;
        o.topbarBackground = [this] { return m_topbarBackground; };
        o.themeChanges = &m_theme;
        o.repairAction = &m_repairAction;
        o.repairBusy = &m_repairBusy;
        o.location = [this] { return QUrl(m_location); };
        o.navigate = [this](const QString& location) { m_navigations << location; };
        o.builderEnabled = [this] { return m_builder; };
        o.setBuilderEnabled = [this](bool on) { m_builder = on; };
        o.openSettings = [this](QWidget* parent, bool isDbRoute, QString path) -> QCoro::Task<> {
            m_settingsOpened << SettingsCall{parent, isDbRoute, path, m_builder};
            co_return;
        };
        o.helpUri = [](const QString& code) { return QUrl(QStringLiteral("https://help.example/") + code); };
        o.links = &m_links;
        o.languageCode = [] { return QStringLiteral("en"); };
        o.browserController = [this] { return m_publish ? &controller() : nullptr; };
        o.bulkUpdate = [this](QWidget* context, EntityBrowserController& c) -> QCoro::Task<> {
            m_bulkUpdates << std::make_pair(context, &c);
            co_return;
        };
        o.exportData = [this](QWidget* context, const DataExportSource& source) {
            m_exports << std::make_pair(context, source);
        };
        return o;
    }

    // The window owns the bar. A test may still delete it earlier, since a deleted widget leaves
    // its parent's list of children.
    TopBar* makeBar(TopBar::Options options, int width = 1000) {
        auto* bar = new TopBar(std::move(options), &m_window);
        bar->resize(width, bar->height());
        bar->show();
        return bar;
    }
    TopBar* makeBar(int width = 1000) { return makeBar(barOptions(), width); }

    // The texts of the snack bars shown or queued, oldest first.
    QList<SnackBar> snacks() const {
        QList<SnackBar> bars;
        for (const SnackBarView* view : m_window.findChildren<SnackBarView*>()) bars << view->bar();
        return bars;
    }

    struct SettingsCall {
        QWidget* parent;
        bool isDbRoute;
        QString path;
        bool builderWhenOpened;
    };

    DbSessionProvider m_sessions;
    ObservableBase m_theme;
    Observable<BuilderRepairReferencesAction> m_repairAction;
    Observable<bool> m_repairBusy{false};
    QColor m_topbarBackground = QColor(0x15, 0x85, 0x1B);
    QString m_location = QStringLiteral("/entities");
    QStringList m_navigations;
    bool m_builder = false;
    bool m_publish = true;
    QList<SettingsCall> m_settingsOpened;
    RecordingLinkOpener m_links;
    QList<std::pair<QWidget*, EntityBrowserController*>> m_bulkUpdates;
    QList<std::pair<QWidget*, DataExportSource>> m_exports;
    // Declared after the providers and records above, so it is destroyed before them, along with
    // whatever children it still has.
    QWidget m_window;
    SnackBarMessenger* m_messenger = nullptr;
};

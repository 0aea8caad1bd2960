#pragma once

#include "application/db/db_session_provider.h"
#include "core/state/observable.h"
#include "domain/meta/meta_registry.h"
#include "presentation/features/entity_browser/entity_browser_page.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class SqliteDb;

class EntityBrowserController;
class PreferenceStore;
class QLabel;
class TimerClock;
class QStackedLayout;

// The page of /entities: follows the open database, loads its metadata
// registry, builds the repositories and the browser's controller over it,
// publishes the controller to the app, and shows the browser page. A change
// of the file's meta_version (a builder edit) is looked for whenever the
// page is shown again or its window becomes active, and gives a new
// registry and a new controller. A record named by the route's open_entity
// and open_id is opened once, then the query is dropped.
class EntityBrowserHostPage : public QWidget {
    Q_OBJECT
public:
    using ControllerProvider = Observable<QPointer<EntityBrowserController>>;

    struct Options {
        DbSessionProvider* sessions = nullptr;
        // Written by this page only, after the current event.
        ControllerProvider* controllerProvider = nullptr;
        PreferenceStore* prefs = nullptr;
        // The router's current location and its navigation.
        std::function<QUrl()> location;
        std::function<void(const QString& location)> navigate;
        EntityBrowserPage::Options page;
        // The clock of the controller's timers; the process clock when none.
        TimerClock* clock = nullptr;
    };

    explicit EntityBrowserHostPage(Options options, QWidget* parent = nullptr);
    ~EntityBrowserHostPage() override;

    EntityBrowserController* controller() const;
    EntityBrowserPage* browserPage() const { return m_page; }
    // The centred text shown in place of the browser ("DB not opened", a
    // load failure, an empty registry); empty while not shown.
    QString messageText() const;
    bool showsProgress() const;
    const std::shared_ptr<const MetaRegistry>& registry() const { return m_registry; }

    // Reads meta_version again and loads a new registry when it changed.
    void checkMetaVersion();
    // The id of an open request: the integer when the text reads as one,
    // else the text.
    static SqlValue coerceRecordId(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Built;
    enum class Load { none, loading, failed, ready };

    void rebuild();
    void prepare(const std::shared_ptr<const DbSession>& session);
    void startLoad();
    void finishLoad(int generation);
    void ensureController();
    void disposeController();
    void publish();
    void scheduleOpenRequest();
    void showMessage(const QString& text);
    void toast(const QString& text);
    // Tells, once per open database, that the file holds triggers of its
    // own, which no connection of the program runs.
    void tellOfFileTriggers();
    // One app_meta value (throws when the read fails), or none.
    std::optional<QString> readAppMeta(const QString& key) const;
    std::optional<QString> readAppMetaOrNone(const QString& key) const;

    Options m_options;
    QStackedLayout* m_stack = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_progress = nullptr;
    EntityBrowserPage* m_page = nullptr;

    std::shared_ptr<const DbSession> m_session;
    Load m_load = Load::none;
    int m_loadGeneration = 0;
    QString m_loadError;
    std::shared_ptr<const MetaRegistry> m_loadedRegistry;
    // The registry the controller was made for.
    std::shared_ptr<const MetaRegistry> m_registry;
    std::optional<QString> m_metaVersion;
    std::optional<QString> m_lastEntityKey;
    std::optional<QString> m_lastOpenRequest;
    std::shared_ptr<Built> m_built;
    std::weak_ptr<SqliteDb> m_triggersToldFor;
    bool m_shownOnce = false;
    bool m_disposing = false;
};

#pragma once

#include "application/cloud/cloud_bar_state.h"
#include "core/state/observable.h"
#include "presentation/features/builder/builder_repair_references.h"
#include "presentation/features/data_export/data_export_source.h"
#include "presentation/features/shell/title_press_counter.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class CloudSyncBadge;
class DbSession;
class DbSessionProvider;
class EntityBrowserController;
class FileDialogs;
class LinkOpener;
class PaletteKeeper;
class QAction;
class QHBoxLayout;
class QMenu;
class QToolButton;

// The bar over every framed screen: the title (the open database, the
// button of its menu), the cloud badge of a linked database, and the buttons "Exit Builder" and "Check links" on
// builder screens, "Guide" (not when compact), "Settings", "Templates" and
// "Change database". Compact below 720 pixels of width. The bar is redrawn
// whenever the open database, the palette or the reference check changes;
// what the buttons do is read at the moment they are pressed.
//
// The cloud state (link, last sync state, unsent changes) is read every
// 2 seconds, at once when the open database changes and after the settings
// opened from the cloud details close. The reads run on the open database's
// record reader (its read-only connection on a worker thread): a tick is
// skipped while a read is in flight, and a result for a database that is no
// longer the one asked about is dropped.
//
// Four quick primary presses on the title of a builder screen start the
// hidden diagnostic export (DiagnosticExport).
class TopBar : public QFrame {
    Q_OBJECT
public:
    struct Options {
        // The open database; required.
        DbSessionProvider* sessions = nullptr;
        // The current palette's top bar colour; told of changes by `themeChanges`.
        std::function<QColor()> topbarBackground;
        ObservableBase* themeChanges = nullptr;
        // The builder page's reference check and its busy flag; may be null.
        Observable<BuilderRepairReferencesAction>* repairAction = nullptr;
        Observable<bool>* repairBusy = nullptr;
        // The router: the current location and navigation.
        std::function<QUrl()> location;
        std::function<void(const QString& location)> navigate;
        // Builder mode, read and switched.
        std::function<bool()> builderEnabled;
        std::function<void(bool)> setBuilderEnabled;
        // Opens the settings dialog over the widget; completes when it closes.
        std::function<QCoro::Task<>(QWidget* parent, bool isDbRoute, QString currentPath)> openSettings;
        // The user guide for a language code ("en", "ru"), opened through
        // `links` (LinkOpener::app() when null).
        std::function<QUrl(const QString& languageCode)> helpUri;
        LinkOpener* links = nullptr;
        // The language of the interface ("en" or "ru").
        std::function<QString()> languageCode;
        // The entity browser's published controller, or null.
        std::function<EntityBrowserController*()> browserController;
        // The bulk update dialog; showBulkUpdateDialog when empty.
        std::function<QCoro::Task<>(QWidget* context, EntityBrowserController& controller)> bulkUpdate;
        // The data export; without it the menu has no export entry.
        std::function<void(QWidget* context, const DataExportSource& source)> exportData;
        // The save dialog of the diagnostic export; QtFileDialogs::app() when null.
        FileDialogs* fileDialogs = nullptr;
        // The clock of the title presses; the monotonic clock when empty.
        TitlePressCounter::Clock pressClock;
    };

    static constexpr int kCloudReloadIntervalMs = 2000;

    // Compact below this width.
    static constexpr int kCompactBelow = 720;
    static constexpr int kHeight = 56;
    static constexpr int kCompactHeight = 48;
    static constexpr int kTitleWidth = 260;
    static constexpr int kCompactTitleWidth = 180;
    static constexpr int kMenuEntryHeight = 48;

    explicit TopBar(Options options, QWidget* parent = nullptr);
    ~TopBar() override;

    // The title: the open database's display name, else its file name
    // (the part of the path after the last "/"), else "Brelloquin".
    static QString titleFor(const DbSession* session);

    bool isCompact() const { return m_compact; }
    bool isMenuEnabled() const { return m_menuEnabled; }
    bool isBuilderScreen() const { return m_builderScreen; }
    // The database facts shown on builder screens, empty elsewhere.
    const QString& dbInfo() const { return m_dbInfo; }
    QString title() const { return m_titleText; }

    QToolButton* titleButton() const { return m_title; }
    QMenu* menu() const { return m_menu; }
    QAction* bulkUpdateAction() const { return m_bulkUpdate; }
    QAction* exportAction() const { return m_export; }
    QToolButton* exitBuilderButton() const { return m_exitBuilder; }
    QToolButton* checkLinksButton() const { return m_checkLinks; }
    QWidget* checkLinksBusyRing() const { return m_busyRing; }
    QToolButton* guideButton() const { return m_guide; }
    QToolButton* settingsButton() const { return m_settings; }
    QToolButton* templatesButton() const { return m_templates; }
    QToolButton* changeDbButton() const { return m_changeDb; }
    CloudSyncBadge* cloudBadge() const { return m_badge; }

    // The cloud state of the last reload.
    const CloudBarState& cloudState() const { return m_cloud; }
    // A cloud state read is on its way.
    bool isCloudReloadRunning() const { return m_cloudInFlight.has_value(); }
    QTimer& cloudTimer() { return m_cloudTimer; }

public slots:
    // Works out the title, the route flags, the facts, the colours and the
    // buttons shown again (the router's location changed, for example).
    void refresh();
    // Reads the cloud state again now, superseding a read on its way.
    void reloadCloudState();

signals:
    // A cloud state read has been stored.
    void cloudStateReloaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void retranslate();
    void applyWidth();
    void applyColours();
    QToolButton* iconButton(const char* name);
    QString currentPath() const;
    void copyDbInfo();

    void exitBuilder();
    QCoro::Task<> checkLinks();
    QCoro::Task<> openSettings();
    void openGuide();
    QCoro::Task<> bulkUpdate();
    void exportData();

    void startCloudReload(bool force);
    QCoro::Task<> runCloudReload(std::shared_ptr<const DbSession> session, quint64 generation);
    void applyCloudState(const CloudBarState& state);
    QCoro::Task<> openCloudDetails();
    // Forgets the copies Resolve kept (the files stay).
    void dismissLocalCopies();
    // Runs the way out of a cloud structure change met while local changes
    // wait, then tells what it did.
    QCoro::Task<> resolveSchemaChange();
    // Sets the kept cloud changes aside between passes, then tells how many.
    QCoro::Task<> setAsideKeptChanges();
    void showSyncLog(QWidget* above);
    void registerTitlePress();

    Options m_options;
    bool m_compact = false;
    bool m_menuEnabled = false;
    bool m_builderScreen = false;
    QString m_titleText;
    QString m_dbInfo;
    QColor m_background;
    QColor m_foreground;
    PaletteKeeper* m_palette;

    QHBoxLayout* m_row = nullptr;
    QToolButton* m_title = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_bulkUpdate = nullptr;
    QAction* m_export = nullptr;
    QToolButton* m_exitBuilder = nullptr;
    QToolButton* m_checkLinks = nullptr;
    QWidget* m_busyRing = nullptr;
    QToolButton* m_guide = nullptr;
    QToolButton* m_settings = nullptr;
    QToolButton* m_templates = nullptr;
    QToolButton* m_changeDb = nullptr;
    CloudSyncBadge* m_badge = nullptr;

    QTimer m_cloudTimer;
    CloudBarState m_cloud;
    // The file of the open database at the last refresh; none without one.
    std::optional<QString> m_seenPath;
    quint64 m_cloudGeneration = 0;
    std::optional<quint64> m_cloudInFlight;
    TitlePressCounter m_presses;
};

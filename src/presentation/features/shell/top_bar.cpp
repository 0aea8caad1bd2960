/*
 * Builds the application's top bar and turns presses on it into navigation, dialogs and cloud
 * jobs. refresh() works out the title, route flags and database facts from the open session and
 * the current location, then hands them to applyColours() and retranslate(); a change between
 * compact and normal width goes through applyWidth(). Cloud state arrives by startCloudReload(),
 * which numbers its reads so that runCloudReload() passes only the newest result to
 * applyCloudState(). Coroutines that go on using the bar after a wait hold a QPointer to it and
 * test it first, because the bar can be destroyed meanwhile.
 */
#include "presentation/features/shell/top_bar.h"

#include "application/cloud/cloud_sync_coordinator.h"
#include "application/cloud/cloud_sync_service.h"
#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_session.h"
#include "application/db/db_session_provider.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/bulk_update/show_bulk_update_dialog.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/shell/builder_db_info.h"
#include "presentation/widgets/busy_ring.h"
#include "presentation/widgets/long_job_progress_dialog.h"
#include "presentation/widgets/long_job_scope.h"
#include "presentation/features/shell/cloud_details_dialog.h"
#include "presentation/features/shell/cloud_relink_dialog.h"
#include "presentation/features/shell/cloud_kept_changes_dialog.h"
#include "presentation/features/shell/cloud_schema_resolve_dialog.h"
#include "presentation/features/shell/cloud_sync_badge.h"
#include "presentation/features/shell/diagnostic_export.h"
#include "presentation/features/shell/sync_log_dialog.h"
#include "presentation/features/shell/top_bar_icons.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/link_opener.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/palette_keeper.h"
#include "presentation/utils/qt_file_dialogs.h"
#include "presentation/utils/readable_foreground.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>

namespace {

constexpr int kButtonSize = 40;
constexpr int kDenseButtonSize = 32;
constexpr int kIconSize = 20;
// Pixels kept free of title text while the title shows its menu arrow.
constexpr int kTitleArrowRoom = 28;
// The orange of the builder's exit button.
constexpr QRgb kExitBuilderColour = 0xFFFF9800;

// The slash in the prefix matters: "/builder/links" counts as a builder screen, "/builders" does
// not.
bool isBuilderPath(const QString& path) {
    return path == QLatin1String("/builder") || path.startsWith(QLatin1String("/builder/"));
}

// HexArgb writes #AARRGGBB, the order Qt style sheets read, so the translucent hover colour keeps
// its alpha.
QString css(const QColor& colour) { return colour.name(QColor::HexArgb); }

}  // namespace

// The press clock is taken from m_options because `options` has already been moved from. This
// relies on m_options being declared before m_presses.
TopBar::TopBar(Options options, QWidget* parent)
    : QFrame(parent), m_options(std::move(options)), m_presses(m_options.pressClock) {
    setObjectName(QStringLiteral("topBar"));
    setAutoFillBackground(true);
    m_palette = new PaletteKeeper(this);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(6);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 0, 8, 0);
    m_row->setSpacing(2);

    m_title = new QToolButton(this);
    m_title->setObjectName(QStringLiteral("topBarTitle"));
    m_title->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_title->setAutoRaise(true);
    m_title->setPopupMode(QToolButton::InstantPopup);
    QFont titleFont = m_title->font();
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_title->setFont(titleFont);
    // The filter sees the title's mouse presses before the button does, so a right press can be
    // consumed and a left one noticed even when it opens the menu.
    m_title->installEventFilter(this);
    m_row->addWidget(m_title);

    m_badge = new CloudSyncBadge(this);
    // Stays hidden until applyCloudState() receives a linked state.
    m_badge->hide();
    connect(m_badge, &CloudSyncBadge::clicked, this, [this] { openCloudDetails(); });
    m_row->addWidget(m_badge);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("topBarDbMenu"));
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { height: %1px; padding: 0px 24px; }").arg(kMenuEntryHeight));
    // Actions and buttons are made without texts; retranslate() supplies them, at the end of
    // construction and on each language change.
    m_bulkUpdate = m_menu->addAction(QString());
    m_bulkUpdate->setObjectName(QStringLiteral("bulkUpdateAction"));
    connect(m_bulkUpdate, &QAction::triggered, this, [this] { bulkUpdate(); });
    // Bulk update works on the shown table's rows: not while they load.
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        EntityBrowserController* controller = m_options.browserController ? m_options.browserController() : nullptr;
        // Without a controller the entry stays enabled on purpose of the flow: bulkUpdate() then
        // answers with a snack bar instead of leaving a grey entry unexplained.
        m_bulkUpdate->setEnabled(!controller || controller->state().rowsCurrent());
    });
    // m_export stays null without the callback, so its users have to test it, as retranslate()
    // does.
    if (m_options.exportData) {
        m_export = m_menu->addAction(QString());
        m_export->setObjectName(QStringLiteral("exportCsvAction"));
        connect(m_export, &QAction::triggered, this, &TopBar::exportData);
    }

    // The stretch pushes everything added after it to the right edge; the order of the
    // iconButton() calls below is the order on screen.
    m_row->addStretch(1);

    m_exitBuilder = iconButton("exitBuilderButton");
    connect(m_exitBuilder, &QToolButton::clicked, this, &TopBar::exitBuilder);
    m_checkLinks = iconButton("checkLinksButton");
    connect(m_checkLinks, &QToolButton::clicked, this, [this] { checkLinks(); });
    // The ring is a child of the button, so it is drawn over it and hides with it. applyColours()
    // casts m_busyRing back to BusyRing, so nothing else may be stored there.
    auto* ring = new BusyRing(m_checkLinks);
    ring->setObjectName(QStringLiteral("checkLinksBusy"));
    ring->hide();
    m_busyRing = ring;
    m_guide = iconButton("guideButton");
    connect(m_guide, &QToolButton::clicked, this, &TopBar::openGuide);
    m_settings = iconButton("settingsButton");
    connect(m_settings, &QToolButton::clicked, this, [this] { openSettings(); });
    m_templates = iconButton("templatesButton");
    connect(m_templates, &QToolButton::clicked, this, [this] { m_options.navigate(QStringLiteral("/templates")); });
    m_changeDb = iconButton("changeDbButton");
    connect(m_changeDb, &QToolButton::clicked, this, [this] { m_options.navigate(QStringLiteral("/db?mode=pick")); });

    connect(m_options.sessions, &ObservableBase::changed, this, &TopBar::refresh);
    // The casts give three different pointer types one element type for the list. A null entry is
    // skipped.
    for (ObservableBase* watched :
         {static_cast<ObservableBase*>(m_options.themeChanges), static_cast<ObservableBase*>(m_options.repairAction),
          static_cast<ObservableBase*>(m_options.repairBusy)}) {
        if (watched) connect(watched, &ObservableBase::changed, this, &TopBar::refresh);
    }

    m_cloudTimer.setInterval(kCloudReloadIntervalMs);
    connect(&m_cloudTimer, &QTimer::timeout, this, [this] {
        // The timer keeps running under a hidden bar, but its ticks then read nothing.
        if (isVisible()) startCloudReload(false);
    });
    m_cloudTimer.start();

    // m_compact has to be right before applyWidth() reads it: resizeEvent() acts only when the
    // width later crosses the limit. refresh() comes last since it needs all the widgets, and it
    // starts the first cloud read if a database is open.
    m_compact = width() < kCompactBelow;
    applyWidth();
    retranslate();
    refresh();
}

TopBar::~TopBar() = default;

QToolButton* TopBar::iconButton(const char* name) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(kIconSize, kIconSize));
    m_row->addWidget(button);
    return button;
}

// A stored name wins over the path. Otherwise "/data/shop.db" has its last slash at index 5, so
// mid(6) gives "shop.db"; a path without a slash gives -1 + 1 = 0 and is kept whole.
QString TopBar::titleFor(const DbSession* session) {
    if (!session) return QStringLiteral("Brelloquin");
    if (session->name()) return *session->name();
    const QString& path = session->path();
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Without a location callback the path is empty, which matches none of the routes tested here.
QString TopBar::currentPath() const { return m_options.location ? m_options.location().path() : QString(); }

void TopBar::refresh() {
    const std::shared_ptr<const DbSession> session = m_options.sessions->value();
    const QString path = currentPath();
    // The title comes before the facts, which are read with it, and all the fields come before
    // applyColours() and retranslate(), which only read them.
    m_titleText = titleFor(session.get());
    m_builderScreen = isBuilderPath(path);
    m_menuEnabled = session && path == QLatin1String("/entities");
    m_dbInfo = m_builderScreen && session ? BuilderDbInfo::read(*session, m_titleText) : QString();
    const std::optional<QString> openPath = session ? std::optional<QString>(session->path()) : std::nullopt;
    // Compares paths, not sessions, so a refresh for a theme or route change starts no extra read.
    // Closing the database counts as a change too and clears the badge. The new path is stored
    // before the reload, because without a session the reload emits cloudStateReloaded() at once,
    // and a refresh() called from there must not start another.
    if (openPath != m_seenPath) {
        m_seenPath = openPath;
        startCloudReload(true);
    }

    // setMenu() does not take ownership: the menu stays a child of the bar and can be attached
    // again on the next visit to the tables.
    m_title->setMenu(m_menuEnabled ? m_menu : nullptr);
    m_exitBuilder->setVisible(m_builderScreen);
    // The observable may exist while the action in it is empty; the button needs both.
    const bool canCheck = m_options.repairAction && m_options.repairAction->value();
    const bool busy = m_options.repairBusy && m_options.repairBusy->value();
    m_checkLinks->setVisible(m_builderScreen && canCheck);
    m_checkLinks->setEnabled(!busy);
    // Has to precede applyColours(), which picks the button's icon by the ring's visibility.
    m_busyRing->setVisible(busy);
    m_guide->setVisible(!m_compact);

    applyColours();
    retranslate();
}

void TopBar::applyColours() {
    m_background = m_options.topbarBackground ? m_options.topbarBackground() : palette().color(QPalette::Window);
    m_foreground = readableForeground(m_background);
    QColor hover = m_foreground;
    hover.setAlphaF(0.10f);
    // The background is in the bar's own sheet too: the application's sheet,
    // set again on every theme change, would otherwise bring back the palette
    // the bar had when its sheet was first applied.
    setStyleSheet(QStringLiteral("#topBar { background: %3; }"
                                 "#topBar QToolButton { color: %1; background: transparent; border: none;"
                                 " border-radius: 6px; padding: 4px; }"
                                 "#topBar QToolButton:hover { background: %2; }"
                                 "#topBar QToolButton::menu-indicator { subcontrol-position: right center; }")
                      .arg(css(m_foreground), css(hover), css(m_background)));
    // Only these roles are set; the others stay inherited from the window.
    m_palette->keep(
        {{QPalette::Window, m_background}, {QPalette::WindowText, m_foreground}, {QPalette::ButtonText, m_foreground}});
    m_exitBuilder->setIcon(TopBarIcons::icon(TopBarIcons::Kind::exitBuilder, QColor(kExitBuilderColour)));
    // isVisibleTo() asks whether the ring would show if its button did. isVisible() would be false
    // whenever the button or the bar is hidden, and the icon would then be drawn under a busy
    // ring.
    const bool busy = m_busyRing->isVisibleTo(m_checkLinks);
    m_checkLinks->setIcon(busy ? QIcon() : TopBarIcons::icon(TopBarIcons::Kind::checkLinks, m_foreground));
    static_cast<BusyRing*>(m_busyRing)->setColour(m_foreground);
    m_guide->setIcon(TopBarIcons::icon(TopBarIcons::Kind::guide, m_foreground));
    m_settings->setIcon(TopBarIcons::icon(TopBarIcons::Kind::settings, m_foreground));
    m_templates->setIcon(TopBarIcons::icon(TopBarIcons::Kind::templates, m_foreground));
    m_changeDb->setIcon(TopBarIcons::icon(TopBarIcons::Kind::changeDatabase, m_foreground));
    m_badge->setForeground(m_foreground);
}

void TopBar::retranslate() {
    m_bulkUpdate->setText(tr("Bulk update data"));
    if (m_export) m_export->setText(tr("Export data to CSV"));
    m_exitBuilder->setToolTip(tr("Exit Builder"));
    m_checkLinks->setToolTip(tr("Check links"));
    m_guide->setToolTip(tr("Guide"));
    m_settings->setToolTip(tr("Settings"));
    m_templates->setToolTip(tr("Templates"));
    m_changeDb->setToolTip(tr("Change database"));

    // The two tool tips cannot compete: the facts are filled only on builder screens, the menu is
    // enabled only on "/entities".
    if (!m_dbInfo.isEmpty()) {
        m_title->setToolTip(m_dbInfo + QStringLiteral("\n\n") + tr("Right-click to copy"));
    } else {
        m_title->setToolTip(m_menuEnabled ? tr("Database actions") : QString());
    }
    const int maxWidth = m_compact ? kCompactTitleWidth : kTitleWidth;
    m_title->setMaximumWidth(maxWidth);
    // Room for text: 260 - 28 = 232 pixels with the menu arrow, 260 - 12 = 248 without, 180 - 28 =
    // 152 when compact with the arrow. The text is cut from m_titleText, never from the button's
    // own text, so a title shortened once grows back when the bar widens.
    const int room = maxWidth - (m_menuEnabled ? kTitleArrowRoom : 12);
    m_title->setText(m_title->fontMetrics().elidedText(m_titleText, Qt::ElideRight, room));
}

void TopBar::applyWidth() {
    setFixedHeight(m_compact ? kCompactHeight : kHeight);
    const int side = m_compact ? kDenseButtonSize : kButtonSize;
    for (QToolButton* button : {m_exitBuilder, m_checkLinks, m_guide, m_settings, m_templates, m_changeDb})
        button->setFixedSize(side, side);
    // No layout manages the ring, so it is centred by hand after each change of button size: a
    // ring 20 wide would go to 10 in a button of 40 and to 6 in one of 32.
    m_busyRing->move((side - m_busyRing->width()) / 2, (side - m_busyRing->height()) / 2);
    m_guide->setVisible(!m_compact);
    // The title's widest size depends on m_compact, so its text has to be cut anew.
    retranslate();
}

void TopBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // 719 is compact, 720 is not. Resizes that stay on one side of the limit end here, which also
    // stops a repeat when applyWidth() changes the bar's height.
    const bool compact = width() < kCompactBelow;
    if (compact == m_compact) return;
    m_compact = compact;
    applyWidth();
}

void TopBar::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

bool TopBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        // buttons() lists all the buttons held down, so pressing another one while the right is
        // held copies as well. Returning true keeps the press from the title button; without facts
        // the event goes on as usual.
        if ((press->buttons() & Qt::RightButton) && !m_dbInfo.isEmpty()) {
            copyDbInfo();
            return true;
        }
        if (press->button() == Qt::LeftButton && !(press->buttons() & Qt::RightButton)) registerTitlePress();
    }
    return QFrame::eventFilter(watched, event);
}

void TopBar::copyDbInfo() {
    QApplication::clipboard()->setText(m_dbInfo);
    showLoggedSnackBar(this, SnackBar(tr("Copied")));
}

void TopBar::exitBuilder() {
    // Builder mode goes off before the move, so the tables route is reached with it already off.
    // If the bar is no longer visible after the callback, the route is left alone.
    m_options.setBuilderEnabled(false);
    if (isVisible()) m_options.navigate(QStringLiteral("/entities"));
}

QCoro::Task<> TopBar::checkLinks() {
    if (!m_options.repairAction) co_return;
    // The coroutine keeps its own copy of the action, so the callable lives until the wait ends
    // even if the observable is given another one meanwhile.
    const BuilderRepairReferencesAction action = m_options.repairAction->value();
    if (action) co_await action();
}

QCoro::Task<> TopBar::openSettings() {
    // Read once before the mode is switched, so the dialog is told the route the press came from
    // even if the switch moves the router.
    const QString path = currentPath();
    // Settings opened on a builder route leave builder mode on; from any other route it is
    // switched off first.
    if (!isBuilderPath(path) && m_options.builderEnabled()) m_options.setBuilderEnabled(false);
    if (!isVisible() || !m_options.openSettings) co_return;
    co_await m_options.openSettings(this, path.startsWith(QLatin1String("/db")), path);
}

void TopBar::openGuide() {
    if (!m_options.helpUri) return;
    // Without a language callback the guide opens in English.
    const QString code = m_options.languageCode ? m_options.languageCode() : QStringLiteral("en");
    LinkOpener& links = m_options.links ? *m_options.links : LinkOpener::app();
    links.open(m_options.helpUri(code));
}

QCoro::Task<> TopBar::bulkUpdate() {
    // Looked up at the press, because the tables screen may not have published its controller yet.
    EntityBrowserController* controller = m_options.browserController ? m_options.browserController() : nullptr;
    if (!controller) {
        SnackBar bar(tr("The tables screen is not ready yet. Try again in a second."));
        bar.floating = true;
        showLoggedSnackBar(this, bar);
        co_return;
    }
    if (m_options.bulkUpdate) {
        co_await m_options.bulkUpdate(this, *controller);
    } else {
        co_await showBulkUpdateDialog(this, *controller);
    }
}

void TopBar::exportData() {
    const std::shared_ptr<const DbSession> session = m_options.sessions->value();
    EntityBrowserController* controller = m_options.browserController ? m_options.browserController() : nullptr;
    // With any of these missing the press does nothing and shows no message.
    if (!session || !controller || !isVisible() || !m_options.exportData) return;
    DataExportSource source;
    source.dbPath = session->path();
    // An unnamed database passes an empty name here, not the file name that titleFor() would show.
    source.displayName = session->name().value_or(QString());
    // Without a snapshot the source keeps its default registry.
    if (const std::shared_ptr<const MetaRegistry> registry = controller->registrySnapshot())
        source.registry = *registry;
    source.activeEntityKey = controller->state().activeEntity;
    m_options.exportData(this, source);
}

void TopBar::reloadCloudState() { startCloudReload(true); }

// An unforced call gives way to a read in flight; a forced one supersedes it. Say read 5 is under
// way and a forced call starts read 6: when 5 ends it matches neither m_cloudInFlight nor
// m_cloudGeneration, so it changes nothing, and 6 is the one applied.
void TopBar::startCloudReload(bool force) {
    if (!force && m_cloudInFlight) return;
    const quint64 generation = ++m_cloudGeneration;
    const std::shared_ptr<const DbSession> session = m_options.sessions->value();
    // The number has already gone up, so a late result for the closed database is dropped and
    // cannot bring the badge back.
    if (!session) {
        m_cloudInFlight.reset();
        applyCloudState(CloudBarState{});
        return;
    }
    // Set before the call: a QCoro task starts running at once, and a read that finished without
    // waiting would otherwise have its mark set after it was cleared.
    m_cloudInFlight = generation;
    runCloudReload(session, generation);
}

// `session` is taken by value so that the coroutine owns a share it can give up before the wait;
// the caller's share ends when startCloudReload() returns.
QCoro::Task<> TopBar::runCloudReload(std::shared_ptr<const DbSession> session, quint64 generation) {
    const QPointer<TopBar> self(this);
    // The read starts while the session is held; the wait then holds neither
    // the session nor its reader, so a database closed meanwhile (or the
    // program ending) is not kept open by the bar: closing the reader ends
    // the read, which gives "not linked".
    QCoro::Task<CloudBarState> loading = CloudBarState::load(*session);
    session.reset();
    const CloudBarState state = co_await std::move(loading);
    if (!self) co_return;
    // Clears only its own mark. If a newer read is in flight, the mark belongs to that one and
    // must go on holding back the timer.
    if (m_cloudInFlight == generation) m_cloudInFlight.reset();
    // A later reload (another database, or a forced one) owns the result.
    if (generation != m_cloudGeneration) co_return;
    applyCloudState(state);
}

void TopBar::applyCloudState(const CloudBarState& state) {
    // Stored before the signal, so a listener that calls cloudState() gets the new state.
    m_cloud = state;
    m_badge->setState(state);
    m_badge->setVisible(state.linked);
    emit cloudStateReloaded();
}

QCoro::Task<> TopBar::openCloudDetails() {
    const QPointer<TopBar> self(this);
    // A copy, since the timer may replace m_cloud while the dialog is open. The decisions below
    // have to follow the reason the user was shown.
    const CloudBarState shown = m_cloud;
    auto* dialog = new CloudDetailsDialog(
        shown, [this](QWidget* above) { showSyncLog(above); }, this);
    const QPointer<CloudDetailsDialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    // Either the wait ended without a result or the dialog is gone; its choices cannot be read
    // then.
    if (!closed || !watched) co_return;
    // The choices are copied out before deleteLater(), because the dialog may be destroyed during
    // the waits that follow.
    const bool resolve = watched->resolveChosen();
    const bool dismissCopies = watched->dismissCopiesChosen();
    const bool setAside = watched->setAsideChosen();
    watched->deleteLater();
    // One choice is acted on per dialog, in this order: dismissing copies, setting changes aside,
    // resolving.
    if (self && dismissCopies) {
        dismissLocalCopies();
        co_return;
    }
    if (self && setAside) {
        const bool go = co_await CloudKeptChangesDialog::ask(this);
        // The bar is tested again after the question, since it may have gone while the user was
        // deciding.
        if (self && go) co_await setAsideKeptChanges();
        co_return;
    }
    if (!self || !resolve) co_return;

    // What Resolve does depends on the reason: a structure change runs the rebuild, a lost link
    // leads to the database picker, and any other reason opens the settings.
    if (CloudDetailsDialog::isSchemaChangeBlock(shown.reason)) {
        const bool go = co_await CloudSchemaResolveDialog::ask(this);
        if (self && go) co_await resolveSchemaChange();
        co_return;
    }
    if (CloudDetailsDialog::needsRelink(shown.reason)) {
        const bool open = co_await CloudRelinkDialog::ask(this, shown.pending);
        if (self && open && isVisible()) m_options.navigate(QStringLiteral("/db?mode=pick"));
        co_return;
    }
    if (m_options.openSettings) co_await m_options.openSettings(this, false, QStringLiteral("/entities"));
    // The settings may have changed the link, so the badge is read anew without waiting for the
    // next tick.
    if (self) reloadCloudState();
}

QCoro::Task<> TopBar::resolveSchemaChange() {
    const QPointer<TopBar> self(this);
    std::shared_ptr<CloudSyncSession> cloud;
    // Only the cloud session is held through the waits below; the share in the database session
    // ends with this statement.
    if (const std::shared_ptr<const DbSession> session = m_options.sessions->value()) cloud = session->cloudSync();
    if (!cloud) co_return;
    // Sending, the dump and the rebuild take minutes on a slow server: the
    // dialog says what the wait is for until it ends, and its Cancel
    // abandons the pass (the rebuild is one transaction).
    const QPointer<LongJobProgressDialog> progress =
        new LongJobProgressDialog(tr("Updating the structure from the cloud"), this);
    progress->setObjectName(QStringLiteral("cloudSchemaResolveProgress"));
    progress->setText(tr("Waiting for the cloud server: the changes that still fit the new structure are sent, then "
                         "the cloud database is downloaded and this one is rebuilt from it. On a slow connection this "
                         "takes a few minutes."));
    // The connection lives as long as the dialog, so it holds a weak pointer; a strong one would
    // keep the cloud session alive after the job.
    const std::weak_ptr<CloudSyncSession> held = cloud;
    connect(progress, &LongJobProgressDialog::cancelRequested, progress, [held] {
        if (const std::shared_ptr<CloudSyncSession> running = held.lock()) {
            running->service().withdrawSchemaChangeResolution();
            running->service().cancelSync();
        }
    });
    const LongJobScope showing(progress, nullptr);
    progress->show();
    // Recorded before either branch starts its pass, so that the pass finds the request.
    cloud->service().requestSchemaChangeResolution();
    // The pass goes through the coordinator while it runs, so the browser
    // hears of the rebuilt structure; otherwise it runs directly.
    if (cloud->coordinator().isRunning()) {
        cloud->coordinator().requestSync(QStringLiteral("schema_resolve"));
        co_await cloud->coordinator().currentDrain();
    } else {
        // settled() lets a pass already under way end first; the sync() after it then begins with
        // the request in place.
        co_await cloud->service().settled();
        co_await cloud->service().sync();
    }
    if (!self) co_return;
    // Copied before the cloud session is released; the messages below need only the copy.
    const std::optional<CloudSchemaChangeResolution> outcome = cloud->service().lastSchemaChangeResolution();
    cloud.reset();
    QString text;
    // A rebuild that took place is reported even if Cancel was pressed too late to stop it. If the
    // progress dialog is already gone, a cancelled pass gets the general message.
    if (outcome && outcome->rebuilt) {
        text = tr("Database structure updated from cloud. Changes sent: %1.").arg(outcome->sent);
        if (!outcome->localCopy.isEmpty())
            text += QLatin1Char(' ') + tr("Changes that no longer fit (%1) are kept in the copy %2.")
                                           .arg(outcome->keptInCopy)
                                           .arg(outcome->localCopy);
    } else if (progress && progress->isCancelRequested()) {
        text = tr("Structure update cancelled; the database was not rebuilt.");
    } else {
        text = tr("The database was not updated; the cloud details tell why.");
    }
    showLoggedSnackBar(this, SnackBar(text));
    reloadCloudState();
}

void TopBar::dismissLocalCopies() {
    std::shared_ptr<CloudSyncSession> cloud;
    if (const std::shared_ptr<const DbSession> session = m_options.sessions->value()) cloud = session->cloudSync();
    if (!cloud) return;
    // A failure is shown as text and goes no further, so the reload below runs either way and the
    // badge shows what is really stored.
    try {
        cloud->service().dismissLocalCopies();
    } catch (const std::exception& error) {
        showLoggedSnackBar(this, SnackBar(errorText(error)));
    }
    reloadCloudState();
}

QCoro::Task<> TopBar::setAsideKeptChanges() {
    const QPointer<TopBar> self(this);
    std::shared_ptr<CloudSyncSession> cloud;
    if (const std::shared_ptr<const DbSession> session = m_options.sessions->value()) cloud = session->cloudSync();
    if (!cloud) co_return;
    // A pass holds the kept changes while it runs: they are set aside after it.
    co_await cloud->service().settled();
    // If the bar went away during the wait, the changes are left where they are.
    if (!self) co_return;
    const int moved = cloud->service().setAsideFailedChanges();
    cloud.reset();
    showLoggedSnackBar(this, SnackBar(tr("Cloud changes set aside: %1.").arg(moved)));
    reloadCloudState();
}

// `above` is handed over by the details dialog, so the log opens over the widget it was asked from
// and not over the bar.
void TopBar::showSyncLog(QWidget* above) {
    const std::shared_ptr<const DbSession> session = m_options.sessions->value();
    if (!session) return;
    auto* dialog = new SyncLogDialog(SyncLogDialog::load(*session), above);
    dialog->open();
}

void TopBar::registerTitlePress() {
    const std::shared_ptr<const DbSession> session = m_options.sessions->value();
    // Tested before the counter is asked, so presses on other screens or without a database do not
    // enter a series.
    if (!m_builderScreen || !session) return;
    if (!m_presses.registerPress()) return;
    FileDialogs& dialogs = m_options.fileDialogs ? *m_options.fileDialogs : QtFileDialogs::app();
    DiagnosticExport::run(this, session, dialogs);
}

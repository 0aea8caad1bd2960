/*
 * Assembles the scrollable content of the settings dialog and connects it to the app state.
 * Widgets are built once, given their texts, and then updated by a single render step that reads
 * the current state and runs again whenever an observed value changes. User actions write to the
 * state, open links or start one of the maintenance coroutines. Those coroutines keep their own
 * hold on the database session and check after each wait whether this widget still exists, because
 * the dialog may be closed meanwhile. The saved hash and the running flag are the only results
 * they leave in the body, and render shows both.
 */
#include "app/settings/settings_body.h"

#include "app/app_language.h"
#include "app/app_localizations.h"
#include "app/app_state.h"
#include "app/settings/settings_appearance_section.h"
#include "app/settings/settings_cloud_section.h"
#include "app/settings/settings_section.h"
#include "app/settings/settings_update_section.h"
#include "application/db/db_session.h"
#include "application/update/app_distribution.h"
#include "application/update/app_support_mail.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/relations_refresh_job_runner.h"
#include "presentation/utils/link_opener.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/scroll_boundary_handoff.h"

#include <QCheckBox>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Applies in the normal layout only; setCompact() drops it to 0.
constexpr int kRightMargin = 14;
constexpr int kGap = 8;

}  // namespace

// The environment's state pointer is dereferenced without a check and must be set. build() comes
// first because the two steps after it use the widgets it creates, and the state is connected only
// once render() has everything it touches.
SettingsBody::SettingsBody(SettingsEnvironment environment, bool isDbRoute, QString currentPath, QWidget* parent)
    : QScrollArea(parent), m_env(std::move(environment)), m_isDbRoute(isDbRoute),
      m_currentPath(std::move(currentPath)) {
    setObjectName(QStringLiteral("settingsBody"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build();
    retranslate();
    render();

    AppState& state = *m_env.state;
    connect(&state.builderEnabled(), &ObservableBase::changed, this, &SettingsBody::render);
    connect(&state.dbSession(), &ObservableBase::changed, this, &SettingsBody::render);
    connect(&state.appLoggingEnabled(), &ObservableBase::changed, this, &SettingsBody::render);
    connect(&state.appUpdate(), &ObservableBase::changed, this, &SettingsBody::render);

    // Last, because a stored snapshot makes it call render(). QCoro tasks start at once and this
    // one never waits, so it has finished when the constructor returns.
    loadHashSnapshot();
}

SettingsBody::~SettingsBody() = default;

void SettingsBody::build() {
    auto* column = new QWidget;
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(0, 0, kRightMargin, 0);
    m_column->setSpacing(0);
    AppState& state = *m_env.state;

    auto themeIsDark = m_env.appThemeIsDark;
    // Without a check from the environment, the theme counts as dark when the window colour is
    // darker than its text: white (255) with black text (0) gives 255 < 0, so light. The palette
    // is read at each call, so the answer follows a theme change.
    if (!themeIsDark) {
        themeIsDark = [this] {
            const QPalette p = palette();
            return p.color(QPalette::Window).lightness() < p.color(QPalette::WindowText).lightness();
        };
    }
    m_appearance = new SettingsAppearanceSection(state.uiTheme(), state.appLocale(), themeIsDark, column);

    m_guide = new SettingsActionRow(style()->standardIcon(QStyle::SP_DialogHelpButton), column);
    m_guide->setObjectName(QStringLiteral("settingsGuide"));
    // Language and region are asked for at the click, not here. That keeps the link current, and
    // it is also necessary: the region comes from the cloud section, which is created further
    // down.
    connect(m_guide, &SettingsActionRow::triggered, this,
            [this] { openLink(appHelpUri(languageCode(), helpRegion())); });

    SettingsUpdateSection::Actions updateActions;
    // Capturing the local reference binds to the app state object itself, so the lambda stays
    // valid after build() returns, for as long as the app state lives.
    updateActions.checkNow = [&state] { state.appUpdate().refreshNow(); };
    updateActions.openLink = [this](const QUrl& url) { openLink(url); };
    m_updates = new SettingsUpdateSection(
        std::move(updateActions), [this] { return languageCode(); }, column);
    // Wheel turns and drags the version history cannot use move the body.
    new ScrollBoundaryHandoff(m_updates->historyArea(), this);

    m_maintenance = new SettingsSection(style()->standardIcon(QStyle::SP_BrowserReload), column);
    m_maintenance->setObjectName(QStringLiteral("settingsMaintenance"));
    m_refresh = new SettingsActionRow(QIcon(), m_maintenance);
    m_refresh->setObjectName(QStringLiteral("settingsRefresh"));
    connect(m_refresh, &SettingsActionRow::triggered, this, [this] { runRefresh(); });
    m_saveHash = new SettingsActionRow(QIcon(), m_maintenance);
    m_saveHash->setObjectName(QStringLiteral("settingsSaveHash"));
    connect(m_saveHash, &SettingsActionRow::triggered, this, [this] { saveHashSnapshot(); });
    m_maintenance->contentLayout()->addWidget(m_refresh);
    m_maintenance->contentLayout()->addWidget(m_saveHash);

    SettingsCloudController::Environment cloud;
    cloud.prefs = &state.preferences();
    const AppState::CloudOptions& options = state.cloudOptions();
    // The app's store outlives the dialog, so a check still running after
    // the dialog closed keeps a live store.
    cloud.credentials = &state.credentials();
    cloud.sessions = &state.dbSession();
    cloud.endpointForPreset = options.endpointForPreset;
    // The same value goes to the cloud requests and to the account's policy, so the two cannot
    // differ. When the option is unset, both keep their defaults.
    if (options.http) {
        cloud.http = *options.http;
        cloud.account.policy = *options.http;
    }
    // The option replaces the system's locale list when given; otherwise the list comes from
    // AppLanguage.
    cloud.deviceLocales = options.deviceLocales ? options.deviceLocales : &AppLanguage::systemLocales;
    cloud.versionInfo = [this] { return versionInfo(); };
    m_cloud = new SettingsCloudSection(std::move(cloud), m_isDbRoute, [this](const QUrl& url) { openLink(url); },
                                       column);

    m_builder = new SettingsSection(style()->standardIcon(QStyle::SP_FileDialogListView), column);
    m_builder->setObjectName(QStringLiteral("settingsBuilder"));
    m_builderSwitch = new QCheckBox(m_builder);
    m_builderSwitch->setObjectName(QStringLiteral("settingsBuilderSwitch"));
    // clicked rather than toggled: render() calls setChecked(), which emits toggled but not
    // clicked. Showing the state therefore never runs turnBuilder(), which would navigate. The
    // logging switch below is wired the same way.
    connect(m_builderSwitch, &QCheckBox::clicked, this, &SettingsBody::turnBuilder);
    m_loggingSwitch = new QCheckBox(m_builder);
    m_loggingSwitch->setObjectName(QStringLiteral("settingsLoggingSwitch"));
    connect(m_loggingSwitch, &QCheckBox::clicked, this,
            [&state](bool on) { state.appLoggingEnabled().setEnabled(on); });
    m_builder->contentLayout()->addWidget(m_builderSwitch);
    m_builder->contentLayout()->addWidget(m_loggingSwitch);

    m_support = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxInformation), QString(), column);
    m_support->setObjectName(QStringLiteral("settingsSupport"));
    m_support->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_support->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_support, &QPushButton::clicked, this, [this] { openSupportEmail(); });

    // A gap before every item after the second.
    const QList<QWidget*> items = {m_appearance, m_guide, m_updates, m_maintenance, m_cloud, m_builder, m_support};
    // With seven items the gap falls before items 2 to 6, five times 8 px. The first three
    // therefore sit directly under each other.
    for (int i = 0; i < items.size(); ++i) {
        if (i >= 2) m_column->addSpacing(kGap);
        m_column->addWidget(items[i]);
    }
    m_column->addStretch();
    setWidget(column);
}

// The sections in the order shown. The guide row and the support button are left out, so
// setCompact() does not change their density.
QList<SettingsSection*> SettingsBody::sections() const {
    return {m_appearance, m_updates, m_maintenance, m_cloud, m_builder};
}

void SettingsBody::setCompact(bool compact) {
    m_column->setContentsMargins(0, 0, compact ? 0 : kRightMargin, 0);
    for (SettingsSection* section : sections()) section->setDense(compact);
}

// Sets only texts that do not depend on state. The subtitle of the hash row contains the saved
// time and is left to render().
void SettingsBody::retranslate() {
    m_guide->setTitle(tr("Guide"));
    m_maintenance->setTitle(tr("Maintenance"));
    m_maintenance->setSubtitle(tr("Refresh formulas and relations"));
    m_refresh->setTitle(tr("Refresh relations"));
    m_refresh->setSubtitle(tr("Recalculate dependencies and triggers for the whole DB"));
    m_saveHash->setTitle(tr("Save state hash"));
    m_builder->setTitle(tr("Builder"));
    m_builder->setSubtitle(tr("Create and configure DB"));
    m_builderSwitch->setText(tr("Builder entry"));
    m_loggingSwitch->setText(tr("Logging"));
    m_support->setText(tr("Contact support"));
}

// Reads everything afresh and keeps no record of what changed, so any signal may trigger it and
// repeated calls do no harm. A value must be stored in its member before the call to become
// visible.
void SettingsBody::render() {
    AppState& state = *m_env.state;
    m_updates->setState(state.appUpdate().value());
    m_refresh->setBusy(m_refreshRunning);
    // Two different gaps: no snapshot at all gives the "not saved" text, while a snapshot without
    // a time still counts as saved and shows a dash.
    m_saveHash->setSubtitle(!m_snapshot ? tr("Snapshot is not saved")
                                        : tr("Saved: ") + m_snapshot->savedAt.value_or(QStringLiteral("—")));
    const bool dbOpen = state.dbSession().value() != nullptr;
    m_builderSwitch->setChecked(state.builderEnabled().value());
    // Needs both an open database and one of the two pages. On "/entities" without a database the
    // switch is disabled, yet it still shows the stored mode.
    m_builderSwitch->setEnabled(
        dbOpen && (m_currentPath == QLatin1String("/entities") || m_currentPath == QLatin1String("/builder")));
    m_loggingSwitch->setChecked(state.appLoggingEnabled().value());
}

void SettingsBody::changeEvent(QEvent* event) {
    QScrollArea::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        // render() has to follow, because the hash subtitle it composes contains translated words
        // too.
        retranslate();
        render();
    }
}

QString SettingsBody::languageCode() const { return AppLocalizations::current().languageCode(); }

AppVersionInfo SettingsBody::versionInfo() const {
    return m_env.versionInfo ? m_env.versionInfo() : AppVersionInfo::fromBuild();
}

// Returns whether the link was opened, for callers that report a failure. The environment's opener
// takes precedence over the app-wide one.
bool SettingsBody::openLinkChecked(const QUrl& url) const {
    LinkOpener& links = m_env.links ? *m_env.links : LinkOpener::app();
    return links.open(url);
}

void SettingsBody::openLink(const QUrl& url) const { openLinkChecked(url); }

QString SettingsBody::helpRegion() const { return m_cloud->controller()->helpRegion(); }

// Turning the builder on goes to "/builder" from any page. Turning it off leaves only that page:
// on "/entities" the mode changes and nothing is navigated. Without a navigate callback only the
// mode is stored.
void SettingsBody::turnBuilder(bool enabled) {
    // The controller stores the mode before it returns; the dialog stays open.
    m_env.state->builderEnabled().setEnabled(enabled);
    if (!m_env.navigate) return;
    if (enabled)
        m_env.navigate(QStringLiteral("/builder"));
    else if (m_currentPath == QLatin1String("/builder"))
        m_env.navigate(QStringLiteral("/entities"));
}

QCoro::Task<> SettingsBody::loadHashSnapshot() {
    // A copy of the shared pointer, so the session cannot be destroyed while it is being read.
    const std::shared_ptr<const DbSession> session = m_env.state->dbSession().value();
    if (!session) co_return;
    try {
        if (std::optional<DbHashSnapshot> snapshot = DbHashSnapshot::load(*session)) {
            m_snapshot = std::move(snapshot);
            render();
        }
    } catch (const std::exception&) {
        // A file without the table, or one that cannot be read: nothing saved.
    }
}

QCoro::Task<> SettingsBody::saveHashSnapshot() {
    // The copy lives in the coroutine frame and keeps the session alive across the wait, even if
    // the app lets go of it meanwhile. The hash is thus saved to the same session it was computed
    // from.
    const std::shared_ptr<const DbSession> session = m_env.state->dbSession().value();
    if (!session) {
        showLoggedSnackBar(this, SnackBar(tr("Database is not open.")));
        co_return;
    }
    const QPointer<SettingsBody> self(this);
    const std::optional<QString> hash = co_await computeDbHashOfSession(*session);
    // Must come before any use of this object. If the body is gone, the computed hash is dropped
    // and nothing is saved.
    if (!self) co_return;
    if (!hash) {
        showLoggedSnackBar(this, SnackBar(tr("Could not calculate hash.")));
        co_return;
    }
    // Taken once, so the time written to the database and the time shown are the same text.
    const QString savedAt = nowIso();
    try {
        DbHashSnapshot::save(*session, *hash, savedAt);
    } catch (const std::exception& e) {
        showLoggedSnackBar(this, SnackBar(tr("Could not save state hash: ") + errorText(e)));
        co_return;
    }
    // Reached only after the save succeeded; on an error the previous snapshot stays on display.
    m_snapshot = DbHashSnapshot{*hash, savedAt};
    render();
    showLoggedSnackBar(this, SnackBar(tr("State hash saved.")));
}

QCoro::Task<> SettingsBody::runRefresh() {
    // A second click during a running refresh ends here without a message. The flag is set before
    // the first wait, so two refreshes cannot overlap from this body.
    if (m_refreshRunning) co_return;
    const std::shared_ptr<const DbSession> session = m_env.state->dbSession().value();
    // Shows a box over the current window and returns at once; the box deletes itself when closed.
    // It uses this object, so after a wait it may be called only once the body is known to exist.
    auto notice = [this](const QString& text) {
        auto* box =
            new QMessageBox(QMessageBox::NoIcon, tr("Refresh relations"), text, QMessageBox::NoButton, window());
        box->setObjectName(QStringLiteral("settingsRefreshNotice"));
        box->addButton(tr("Got it"), QMessageBox::AcceptRole);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    if (!session) {
        notice(tr("Database is not open."));
        co_return;
    }
    m_refreshRunning = true;
    // Shows the row as busy before the job starts.
    render();
    const QPointer<SettingsBody> self(this);
    std::optional<DatabaseRelationsMaintenanceResult> result;
    std::optional<QString> failure;
    try {
        // Over the app window: the refresh runs to its end even when this
        // dialog closes meanwhile.
        QWidget* host = window()->parentWidget() ? window()->parentWidget()->window() : window();
        result = co_await runRelationsRefreshJob(host, *session);
    } catch (const std::exception& e) {
        // Only noted here. Reporting it needs this widget, which may be gone, so that waits until
        // after the check below.
        failure = errorText(e);
    }
    if (!self) co_return;
    // Placed before the outcomes are told apart, so that failure, cancellation and success all
    // free the row for another refresh.
    m_refreshRunning = false;
    render();
    if (failure) {
        showLoggedSnackBar(this, SnackBar(tr("Could not refresh relations: ") + *failure));
        co_return;
    }
    // A cancelled refresh has said so itself.
    if (!result) co_return;
    // The changes add up two counters: 12 auto-fill updates and 3 rule steps are shown as 15.
    // Errors do not turn the result into a failure; they are one line of this summary.
    const QStringList lines = {
        tr("Passes: ") + QString::number(result->passes),
        tr("Changes: ") + QString::number(result->autoFillUpdates + result->ruleSteps),
        tr("Reference repair: ") + QString::number(result->repairedReferences),
        tr("Errors: ") + QString::number(result->errors),
        tr("Stability: ") + (result->converged ? tr("reached") : tr("not reached")),
    };
    notice(lines.join(QLatin1Char('\n')));
}

QCoro::Task<> SettingsBody::openSupportEmail() {
    const AppVersionInfo version = versionInfo();
    const QUrl url = appSupportMailUrl(appSupportEmail(), tr("Support request"), version.version, version.buildNumber,
                                       m_cloud->controller()->cloudInstallId(), tr("not created"));
    // Uses the checked variant because a missing mail client would otherwise look like a dead
    // button.
    if (!openLinkChecked(url)) showLoggedSnackBar(this, SnackBar(tr("Could not open the mail client.")));
    // Nothing above waits, so this statement is what makes the function a coroutine; without it no
    // task would be returned.
    co_return;
}

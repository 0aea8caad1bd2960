/*
 * Hosts the entity browser over whichever database session is open. Session changes, finished
 * loads, changed metadata versions and language changes all end in rebuild(), which moves the page
 * from message or progress to the browser and can be repeated without harm. A load runs from the
 * event loop and yields a fresh registry pointer; ensureController() compares that pointer with
 * the one in use to decide whether to build a new controller and page. The page borrows the
 * controller, so it is deleted first wherever both go. Publishing and clearing the shared provider
 * are deferred to a later event, so the deferred code checks its pointers again.
 */
#include "presentation/features/entity_browser/entity_browser_host_page.h"

#include "application/cloud/cloud_sync_session.h"
#include "application/db/db_gate_state.h"
#include "application/db/db_session.h"
#include "application/records/entity_browser_stores.h"
#include "application/resource_booking/resource_booking_validation_service.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/entity_browser/entity_browser_controller.h"
#include "presentation/features/entity_browser/entity_browser_texts.h"
#include "presentation/features/entity_browser/localized_entity_repo_messages.h"
#include "presentation/features/entity_browser/localized_preset_repo_messages.h"
#include "presentation/widgets/relations_refresh_job_runner.h"
#include "presentation/utils/logged_snack_bar.h"

#include <QCoro/QCoroSignal>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QStackedLayout>
#include <QTimer>
#include <QUrlQuery>
#include <QVBoxLayout>

// What one controller works with, torn down in the reverse order of making:
// the controller first, then the repositories it borrows.
struct EntityBrowserHostPage::Built {
    // Held here so that the session outlives the stores built over it, even when the page has
    // already moved on to another session.
    std::shared_ptr<const DbSession> session;
    std::shared_ptr<CloudSyncSession> sync;
    std::unique_ptr<EntityBrowserStores> stores;
    std::unique_ptr<EntityBrowserController> controller;

    ~Built() { controller.reset(); }
};

EntityBrowserHostPage::EntityBrowserHostPage(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("entityBrowserHostPage"));
    m_stack = new QStackedLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("entityBrowserHostMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stack->addWidget(m_message);
    m_progress = new QWidget(this);
    m_progress->setObjectName(QStringLiteral("entityBrowserHostProgress"));
    auto* progressLayout = new QVBoxLayout(m_progress);
    auto* bar = new QProgressBar(m_progress);
    // An empty range turns the bar into a busy indicator, as the load reports no progress.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(200);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_stack->addWidget(m_progress);

    // The signal tells only of later changes, so the constructor also calls rebuild() itself for a
    // session that is already open.
    if (m_options.sessions) connect(m_options.sessions, &ObservableBase::changed, this, [this] { rebuild(); });
    rebuild();
}

EntityBrowserHostPage::~EntityBrowserHostPage() {
    // Blocks rebuild() and checkMetaVersion() during teardown. The page is deleted by hand because
    // Qt would delete child widgets only in the base destructor, after m_built is gone, leaving
    // the page with a dangling controller reference.
    m_disposing = true;
    delete m_page;
    m_page = nullptr;
    disposeController();
}

EntityBrowserController* EntityBrowserHostPage::controller() const {
    return m_built ? m_built->controller.get() : nullptr;
}

QString EntityBrowserHostPage::messageText() const {
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

bool EntityBrowserHostPage::showsProgress() const { return m_stack->currentWidget() == m_progress; }

void EntityBrowserHostPage::rebuild() {
    if (m_disposing) return;
    const std::shared_ptr<const DbSession> session = m_options.sessions ? m_options.sessions->value() : nullptr;
    if (!session) {
        showMessage(EntityBrowserTexts::dbNotOpened());
        return;
    }
    // May start a load, so m_load is read only after this call. It also means Load::none does not
    // reach the switch in practice.
    prepare(session);
    switch (m_load) {
    case Load::none:
    case Load::loading: m_stack->setCurrentWidget(m_progress); return;
    case Load::failed: showMessage(EntityBrowserTexts::metaLoadFailed(m_loadError)); return;
    case Load::ready: break;
    }
    if (!m_loadedRegistry || m_loadedRegistry->isEmpty()) {
        showMessage(EntityBrowserTexts::metaRegistryEmpty());
        return;
    }
    ensureController();
    publish();
    scheduleOpenRequest();
    m_stack->setCurrentWidget(m_page);
}

// Does nothing while the session pointer is unchanged. For another session the page, the
// controller and the registry in use are dropped before the load starts, and the last open request
// is forgotten so that the same record id can be opened in the new database.
void EntityBrowserHostPage::prepare(const std::shared_ptr<const DbSession>& session) {
    if (session != m_session || m_load == Load::none) {
        delete m_page;
        m_page = nullptr;
        disposeController();
        m_registry.reset();
        m_lastOpenRequest.reset();
        m_session = session;
        startLoad();
    }
}

// Changes only the state and queues the work; the caller has to go on to rebuild() or already be
// inside it, or the progress indicator is not shown.
void EntityBrowserHostPage::startLoad() {
    m_load = Load::loading;
    // Lets a newer load cancel an older one. If session A and then session B arrive before the
    // event loop runs, generations 1 and 2 are queued; the first timer sees 1 against 2 and
    // returns, and only B is loaded.
    const int generation = ++m_loadGeneration;
    // The load runs from the event loop, so the progress indicator is shown
    // first.
    QTimer::singleShot(0, this, [this, generation] { finishLoad(generation); });
}

void EntityBrowserHostPage::finishLoad(int generation) {
    if (generation != m_loadGeneration || !m_session) return;
    try {
        EntityBrowserStores::ensureMetaSchema(*m_session);
        // Read before the registry: if another writer changes the metadata between the two reads,
        // the older version is remembered and the next check loads again instead of missing the
        // change.
        m_metaVersion = readAppMetaOrNone(QStringLiteral("meta_version"));
        m_lastEntityKey = readAppMetaOrNone(EntityBrowserController::kLastEntityKey);
        // A new pointer for each load, even with equal contents; this is what makes
        // ensureController() replace the controller.
        m_loadedRegistry = std::make_shared<const MetaRegistry>(EntityBrowserStores::loadRegistry(*m_session));
        m_load = Load::ready;
    } catch (...) {
        m_loadError = errorText(std::current_exception());
        m_loadedRegistry.reset();
        m_load = Load::failed;
    }
    rebuild();
    // Tested again because rebuild() may have met a different session and started another load.
    if (m_load == Load::ready) tellOfFileTriggers();
}

void EntityBrowserHostPage::tellOfFileTriggers() {
    // Once per open database: a rename or a reload keeps the same handle.
    if (!m_session || !isVisible()) return;
    const std::shared_ptr<SqliteDb>& db = m_session->db();
    if (!db || m_triggersToldFor.lock() == db) return;
    // Marked before the catalogue is read, so a failed read is not tried again for this handle. A
    // weak pointer neither keeps the database open nor mistakes a new one at a reused address for
    // the old.
    m_triggersToldFor = db;
    bool holdsTriggers = false;
    try {
        holdsTriggers = EntityBrowserStores::fileHoldsTriggers(*m_session);
    } catch (...) {
        // Only a notice: an unreadable catalogue shows in the browser anyway.
    }
    if (holdsTriggers) toast(EntityBrowserTexts::fileTriggersNotRun());
}

std::optional<QString> EntityBrowserHostPage::readAppMeta(const QString& key) const {
    return EntityBrowserStores::appMeta(*m_session, key);
}

// Makes a failed read look like a missing value, so that neither value can fail a load.
// checkMetaVersion() uses the throwing form instead, because there a failure must not pass for a
// changed version.
std::optional<QString> EntityBrowserHostPage::readAppMetaOrNone(const QString& key) const {
    try {
        return readAppMeta(key);
    } catch (...) {
        return std::nullopt;
    }
}

void EntityBrowserHostPage::ensureController() {
    // Compares pointers, not contents. A rebuild for a language change therefore keeps the
    // controller and page, while a reload replaces them.
    if (m_built && m_registry == m_loadedRegistry) return;
    delete m_page;
    m_page = nullptr;
    disposeController();

    auto built = std::make_shared<Built>();
    built->session = m_session;
    built->sync = m_session->cloudSync();
    built->stores = std::make_unique<EntityBrowserStores>(*m_session, m_loadedRegistry, *m_options.prefs,
                                                          std::make_shared<const LocalizedEntityRepoMessages>(),
                                                          std::make_shared<const LocalizedPresetRepoMessages>());
    m_registry = m_loadedRegistry;
    std::optional<QString> initial;
    // The remembered table may be gone from this registry; the controller then starts without an
    // initial key.
    if (m_lastEntityKey && m_registry->contains(*m_lastEntityKey)) initial = m_lastEntityKey;
    // disposeController() can keep the controller alive after the page is destroyed, so its toast
    // callback must not hold a plain pointer to the page.
    QPointer<EntityBrowserHostPage> self(this);
    built->controller = std::make_unique<EntityBrowserController>(EntityBrowserController::Dependencies{
        built->stores->records(), built->stores->viewChoices(), m_registry,
        built->stores->reads(m_session->recordReader()), initial, std::make_shared<const EntityBrowserMessages>(),
        [self](const QString& text) {
            if (self) self->toast(text);
        },
        built->sync ? &built->sync->coordinator() : nullptr, std::make_shared<ResourceBookingValidationService>(),
        built->sync, m_options.clock});
    m_built = std::move(built);

    EntityBrowserPage::Options pageOptions = m_options.page;
    pageOptions.refreshRelations = [session = m_session](QWidget* parent) {
        return runRelationsRefreshJob(parent, *session);
    };
    // A weak pointer, so the page's options do not prolong the life of the stores. Calendar reads
    // asked for after they are gone get null.
    pageOptions.calendarReads = [built = std::weak_ptr<Built>(m_built)]() -> std::shared_ptr<CalendarViewReads> {
        const std::shared_ptr<Built> alive = built.lock();
        if (!alive) return nullptr;
        return alive->stores->calendarReads(alive->session->recordReader());
    };
    pageOptions.calendarStateScope = m_built->stores->uiStateKey();
    m_page = new EntityBrowserPage(*m_built->controller, m_registry, std::move(pageOptions), this);
    m_stack->addWidget(m_page);
}

// Callers delete m_page first, since it refers to the controller. Moving m_built out before
// dispose() makes controller() return null to anything that asks meanwhile.
void EntityBrowserHostPage::disposeController() {
    if (!m_built) return;
    std::shared_ptr<Built> old = std::move(m_built);
    old->controller->dispose();
    ControllerProvider* provider = m_options.controllerProvider;
    if (!provider) return;
    // The provider is cleared after the current event, and only while it
    // still holds this controller; the controller lives until then.
    QTimer::singleShot(0, provider, [provider, old] {
        if (provider->value().data() == old->controller.get()) provider->set(nullptr);
    });
}

// Does nothing if the provider already holds this controller. When the timer fires, the controller
// may have been replaced or the page hidden; then nothing is set, and the next rebuild() tries
// again.
void EntityBrowserHostPage::publish() {
    ControllerProvider* provider = m_options.controllerProvider;
    if (!provider || !m_built || provider->value().data() == m_built->controller.get()) return;
    QPointer<EntityBrowserController> controller = m_built->controller.get();
    QTimer::singleShot(0, this, [this, provider, controller] {
        if (!controller || controller->isDisposed() || !isVisible()) return;
        if (provider->value().data() != controller.data()) provider->set(controller);
    });
}

void EntityBrowserHostPage::scheduleOpenRequest() {
    if (!m_options.location || !m_built) return;
    const QUrlQuery query(m_options.location());
    const QString entity = query.queryItemValue(QStringLiteral("open_entity"), QUrl::FullyDecoded);
    const QString id = query.queryItemValue(QStringLiteral("open_id"), QUrl::FullyDecoded);
    if (entity.isEmpty() || id.isEmpty() || !m_registry->contains(entity)) return;
    const QString request = entity + QStringLiteral("::") + id;
    // Rebuilds are frequent, so a request is remembered: entity "tasks" with id "42" gives
    // "tasks::42", and a later rebuild with the same query stops here.
    if (m_lastOpenRequest == request) return;
    m_lastOpenRequest = request;
    QPointer<EntityBrowserHostPage> self(this);
    QPointer<EntityBrowserController> controller = m_built->controller.get();
    QTimer::singleShot(0, this, [self, controller, entity, id] {
        // The coroutine takes its values as parameters, which are copied into its frame. Captures
        // would live in the closure, which is gone once the first co_await suspends.
        [](QPointer<EntityBrowserHostPage> page, QPointer<EntityBrowserController> target, QString key,
           QString text) -> QCoro::Task<> {
            if (!page || !target) co_return;
            co_await target->init();
            // init returns at once when the page started it; the record is
            // opened once its initial load (and restored selection) is in.
            if (target && !target->initialLoadDone())
                co_await qCoro(target.data(), &EntityBrowserController::initialLoadFinished);
            // Page and controller can be destroyed during any suspension, so both are checked
            // again after waiting.
            if (!page || !target || target->isDisposed()) co_return;
            co_await target->openRecord(key, coerceRecordId(text));
            if (!page || !page->m_options.location) co_return;
            // The location is read afresh: the query is dropped only if it still names this
            // record, so a user who has navigated elsewhere meanwhile is not pulled back.
            const QUrlQuery now(page->m_options.location());
            if (now.queryItemValue(QStringLiteral("open_entity"), QUrl::FullyDecoded) == key &&
                now.queryItemValue(QStringLiteral("open_id"), QUrl::FullyDecoded) == text && page->m_options.navigate)
                page->m_options.navigate(QStringLiteral("/entities"));
        }(self, controller, entity, id);
    });
}

// "42" becomes the integer 42 and "42a" stays text. So does "9223372036854775808", one past the
// signed 64-bit range, because the conversion reports failure on overflow.
SqlValue EntityBrowserHostPage::coerceRecordId(const QString& text) {
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok ? SqlValue(number) : SqlValue(text);
}

void EntityBrowserHostPage::checkMetaVersion() {
    // Only a ready registry is compared: a running load reads the version itself, and a failed one
    // stays until another session arrives.
    if (m_disposing || !m_session || m_load != Load::ready) return;
    std::optional<QString> version;
    try {
        version = readAppMeta(QStringLiteral("meta_version"));
    } catch (...) {
        // A failing check keeps the current registry.
        return;
    }
    // Any difference counts, including a lower version or a value that appeared or vanished. The
    // old page and controller stay alive behind the progress indicator until the new registry is
    // ready.
    if (version == m_metaVersion) return;
    startLoad();
    rebuild();
}

void EntityBrowserHostPage::showMessage(const QString& text) {
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
}

void EntityBrowserHostPage::toast(const QString& text) {
    if (!isVisible()) return;
    SnackBar bar(text);
    bar.floating = true;
    showLoggedSnackBar(this, bar);
}

void EntityBrowserHostPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first showing skips the check because the constructor has already started the load if a
    // session was open.
    if (m_shownOnce) checkMetaVersion();
    m_shownOnce = true;
    // Catches up on a notice held back while the page was hidden. If the check above began a
    // reload, finishLoad() gives it instead.
    if (m_load == Load::ready) tellOfFileTriggers();
}

void EntityBrowserHostPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event comes both when the window gains and when it loses activation; only the gain
    // matters here.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) checkMetaVersion();
    // Fetches the message texts again in the new language.
    if (event->type() == QEvent::LanguageChange) rebuild();
}

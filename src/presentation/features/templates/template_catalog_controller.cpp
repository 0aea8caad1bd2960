/*
 * Runs the loading, installing, deleting and updating of catalog templates as coroutines over a
 * catalog service and an install service. A flow sets its flag, clears the last error, emits
 * changed(), awaits the services and the page's dialogs, then writes the outcome back and emits
 * changed() again. The install and update flows share the version choice and payload download;
 * installing goes on to build and open a database, updating hands the payload to a dialog. The
 * error text is one field shared by all flows, so starting one clears what another left there.
 */
#include "presentation/features/templates/template_catalog_controller.h"

#include "application/db/db_session_provider.h"
#include "application/db/last_db_store.h"
#include "application/templates/installed_db_opener.h"
#include "application/templates/localized_template_catalog_messages.h"
#include "application/templates/template_install_service.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/templates/localized_template_install_messages.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>

TemplateCatalogController::TemplateCatalogController(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    // Both stores are dereferenced here, so they must be set before construction. The session
    // provider may be null: hasOpenDb() then answers false and updateStructure() only shows its
    // message.
    m_catalog = std::make_shared<TemplateCatalogService>(*m_env.prefs, *m_env.credentials, m_env.catalog);
    m_installer = std::make_shared<TemplateInstallService>(*m_env.prefs, m_env.documentsFolder);
}

TemplateCatalogController::~TemplateCatalogController() = default;

QStringList TemplateCatalogController::categories() const {
    // The set drops duplicates after trimming: items with " Shop ", "Shop" and "" give the single
    // entry "Shop".
    QSet<QString> seen;
    for (const TemplateCatalogItem& item : _items) {
        const QString category = item.category.value_or(QString()).trimmed();
        if (!category.isEmpty()) seen.insert(category);
    }
    // The chosen category is added even when no loaded item carries it, for example after a search
    // with no hits, so the page can still show it as selected.
    const QString chosen = _category.value_or(QString()).trimmed();
    if (!chosen.isEmpty()) seen.insert(chosen);
    QStringList sorted(seen.cbegin(), seen.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

bool TemplateCatalogController::hasOpenDb() const { return m_env.sessions && m_env.sessions->value() != nullptr; }

TemplateCatalogService::Messages TemplateCatalogController::_messages() const {
    return std::make_shared<LocalizedTemplateCatalogMessages>();
}

// Only stores the text and does not emit; callers emit changed() once their flags are settled too,
// so that listeners see one consistent state.
void TemplateCatalogController::_fail(std::exception_ptr error) { _error = errorText(error); }

QCoro::Task<> TemplateCatalogController::load(QString query) {
    QPointer<TemplateCatalogController> self(this);
    // Two overlapping loads take, say, 1 and 2. When load 1 resumes it finds the counter at 2 and
    // returns without touching the list, the error or the loading flag, which load 2 will clear.
    const quint64 generation = ++m_loadGeneration;
    // The local copy shares ownership, so the service outlives the controller if a request is
    // still running when the page goes away.
    const std::shared_ptr<TemplateCatalogService> catalog = m_catalog;
    _loading = true;
    _error.reset();
    emit changed();

    // Results collect in locals and reach the members only after the generation check, so an
    // outdated answer cannot overwrite a newer one.
    std::exception_ptr failure;
    bool account = false;
    QList<TemplateCatalogItem> items;
    try {
        account = co_await catalog->hasStoredAccountCredentials();
        items = co_await catalog->fetchTemplates(_category, _messages(), query);
    } catch (...) {
        failure = std::current_exception();
    }
    // A newer load has started meanwhile: its answer is the one to show.
    if (!self || generation != m_loadGeneration) co_return;
    if (failure) {
        // After a failure the old items stay, but deleting is withdrawn until a later load
        // succeeds and finds stored account credentials.
        _canDelete = false;
        _fail(failure);
    } else {
        _canDelete = account;
        _items = std::move(items);
    }
    _loading = false;
    emit changed();
}

QCoro::Task<> TemplateCatalogController::chooseCategory(std::optional<QString> category, QString query) {
    // A blank choice such as "  " is stored as none, so "no category" has one representation. It
    // is set before load(), which reads the member.
    _category = category && !category->trimmed().isEmpty() ? category : std::nullopt;
    co_await load(std::move(query));
}

QCoro::Task<std::optional<QString>> TemplateCatalogController::_pickVersion(TemplateCatalogDetail detail) {
    // No versions gives the same answer as a cancelled choice, so the calling flow ends without an
    // error. A single version is taken without asking.
    if (detail.versions.isEmpty()) co_return std::nullopt;
    if (detail.versions.size() == 1) co_return detail.versions.constFirst().version;
    if (!m_dialogs.pickVersion) co_return std::nullopt;
    co_return co_await m_dialogs.pickVersion(std::move(detail));
}

QCoro::Task<> TemplateCatalogController::installTemplate(TemplateCatalogItem item) {
    QPointer<TemplateCatalogController> self(this);
    // Services and provider are copied into the coroutine because the members are gone once the
    // controller is; the last steps of an install can still run after that.
    const std::shared_ptr<TemplateCatalogService> catalog = m_catalog;
    const std::shared_ptr<TemplateInstallService> installer = m_installer;
    DbSessionProvider* sessions = m_env.sessions;
    _installing = true;
    _error.reset();
    emit changed();

    std::exception_ptr failure;
    try {
        const TemplateCatalogDetail detail = co_await catalog->fetchVersions(item.templateUid, _messages());
        if (!self) co_return;
        const std::optional<QString> version = co_await _pickVersion(detail);
        if (!self) co_return;
        // Nothing was chosen: the flag set above must be cleared before leaving, or the page would
        // stay in its installing state.
        if (!version) {
            _installing = false;
            emit changed();
            co_return;
        }
        const TemplateVersionPayload payload =
            co_await catalog->fetchVersionPayload(item.templateUid, *version, _messages());
        if (!self) co_return;
        std::optional<QString> name;
        if (m_dialogs.askDbName) name = co_await m_dialogs.askDbName(payload.item.name);
        if (!self) co_return;
        // A cancelled dialog, a missing askDbName callback and a name of only blanks all become an
        // empty string here and end the flow before anything is built.
        const QString dbName = name.value_or(QString()).trimmed();
        if (dbName.isEmpty()) {
            _installing = false;
            emit changed();
            co_return;
        }
        // Named, not a temporary in the awaited call: the package is large
        // and must live exactly as long as the install.
        TemplateInstallService::Package package;
        package.manifest = payload.manifest;
        package.schema = payload.schema;
        package.meta = payload.meta;
        package.seed = payload.seed;
        std::shared_ptr<const TemplateInstallMessages> installMessages =
            std::make_shared<LocalizedTemplateInstallMessages>();
        const TemplateInstallResult installed =
            co_await installer->install(dbName, std::move(package), std::move(installMessages),
                                        payload.item.templateUid, payload.versionItem.version);
        // There is no check of the controller between the install and this call: a finished
        // database is opened even if the page was left meanwhile. That is why the local provider
        // pointer is used, not m_env.
        const bool opened = co_await openInstalledDb(sessions, installed.path, installed.name);
        if (!self) co_return;
        _installing = false;
        emit changed();
        // Navigation comes last, after the flag is cleared, because it may take the user away from
        // this page; nothing of the controller is used after it.
        if (opened && m_env.navigate) m_env.navigate(QStringLiteral("/entities"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is carried out of the handler so that this check comes first; with the
    // controller gone, the error has no place to be shown and is dropped.
    if (!self) co_return;
    _fail(failure);
    _installing = false;
    emit changed();
}

QCoro::Task<bool> TemplateCatalogController::openInstalledDb(DbSessionProvider* sessions, QString path, QString name) {
    co_return co_await InstalledDbOpener::open(sessions, std::move(path), std::move(name));
}

QCoro::Task<> TemplateCatalogController::deleteTemplate(TemplateCatalogItem item) {
    QPointer<TemplateCatalogController> self(this);
    const std::shared_ptr<TemplateCatalogService> catalog = m_catalog;
    // Starts as false, so without a confirmDelete callback nothing is deleted.
    bool confirmed = false;
    if (m_dialogs.confirmDelete) confirmed = co_await m_dialogs.confirmDelete(item);
    if (!self || !confirmed) co_return;
    _deletingUid = item.templateUid;
    _error.reset();
    emit changed();

    std::exception_ptr failure;
    try {
        co_await catalog->deleteTemplate(item.templateUid, _messages());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _deletingUid.reset();
    if (failure) {
        _fail(failure);
    } else {
        // Matches by uid in whatever list is current, since a load may have replaced the items
        // while the server was deleting. The card goes without a new load.
        _items.removeIf([&](const TemplateCatalogItem& shown) { return shown.templateUid == item.templateUid; });
        if (m_dialogs.showMessage)
            m_dialogs.showMessage(QCoreApplication::translate("TemplateCatalogPage", "Template deleted from the server."));
    }
    emit changed();
}

QCoro::Task<> TemplateCatalogController::updateStructure(TemplateCatalogItem item) {
    QPointer<TemplateCatalogController> self(this);
    const std::shared_ptr<TemplateCatalogService> catalog = m_catalog;
    DbSessionProvider* sessions = m_env.sessions;
    // Holding the session keeps its object alive through the whole flow, and the later steps
    // compare against this one even if another database is opened meanwhile.
    const std::shared_ptr<const DbSession> session = sessions ? sessions->value() : nullptr;
    if (!session) {
        if (m_dialogs.showMessage)
            m_dialogs.showMessage(QCoreApplication::translate("TemplateCatalogPage", "First open the database you want to update."));
        co_return;
    }
    _updatingUid = item.templateUid;
    _error.reset();
    emit changed();

    std::exception_ptr failure;
    try {
        const TemplateCatalogDetail detail = co_await catalog->fetchVersions(item.templateUid, _messages());
        if (!self) co_return;
        const std::optional<QString> version = co_await _pickVersion(detail);
        if (!self) co_return;
        if (!version) {
            _updatingUid.reset();
            emit changed();
            co_return;
        }
        TemplateUpdateRequest request;
        request.payload = co_await catalog->fetchVersionPayload(item.templateUid, *version, _messages());
        if (!self) co_return;
        const QString openName = session->name().value_or(QString()).trimmed();
        request.targets.append(DbEntry(QStringLiteral("current"),
                                       openName.isEmpty() ? QCoreApplication::translate("TemplateCatalogPage", "Current DB") : openName,
                                       session->path(), QString()));
        // Stored entries with the open database's path are skipped, as it already heads the list.
        // With /a.db open and /a.db and /b.db stored, the targets are "current" for /a.db, then
        // /b.db.
        for (const DbEntry& entry : LastDbStore(*m_env.prefs).loadDbList())
            if (entry.path() != session->path()) request.targets.append(entry);
        request.session = session;
        // Thrown inside the try block, so a missing dialog ends in error() like a failed download.
        if (!m_dialogs.updateStructure) throw StateError(QStringLiteral("The structure update is not available"));
        const std::optional<DbEntry> updated = co_await m_dialogs.updateStructure(std::move(request));
        if (!self) co_return;
        // If another stored database was updated, the open session is left as it is and only the
        // updating flag is cleared.
        if (updated && updated->path() == session->path()) {
            // The same connection in a new session object: every watcher of
            // the open database sees a change and reloads, once what is open
            // over it has been left.
            // Made before the co_await: a temporary inside a co_await expression
            // is destroyed twice by some compilers.
            QCoro::Task<DbSessionProvider::Replacement> replacing =
                sessions->replaceOpen(std::make_shared<const DbSession>(session->path(), session->schemaVersion(),
                                                                        session->db(), session->name()),
                                      {.onlyOver = session, .onceLeft = {}});
            co_await std::move(replacing);
            if (!self) co_return;
        }
        _updatingUid.reset();
        emit changed();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    _updatingUid.reset();
    _fail(failure);
    emit changed();
}

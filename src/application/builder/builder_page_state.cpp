/*
 * Holds what the builder page shows and runs its table operations on the open database. A reload
 * or a selection takes a fresh repository handle, reads the lists into a local bundle and only
 * then moves them into the members, so a failed read leaves the old lists in place. The table
 * operations pass the cloud edit check, write in one transaction with the version stamp and then
 * reload; deletion keeps the check but runs outside that transaction. The page learns of new state
 * through changed().
 */
#include "application/builder/builder_page_state.h"

#include "application/builder/builder_form_lists.h"
#include "application/builder/builder_sql_check.h"
#include "application/db/db_session_provider.h"
#include "core/errors/app_exception.h"
#include "data/db/sqlite3_executor.h"
#include "data/db/transaction.h"
#include "data/repositories/meta_repo.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_db.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace builder {

namespace {

const QString kLastEntityKey = QStringLiteral("builder_last_entity_key");

// The value starts out as an array, so an empty list gives [] and not an empty text; the names a
// and b give ["a","b"].
QString jsonNames(const QStringList& names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& name : names) list.push_back(name.toStdString());
    return QString::fromStdString(list.dump());
}

}  // namespace

// The member order matters: the executor is declared before the repository that borrows it, so it
// is built first and destroyed last.
BuilderRepoHandle::BuilderRepoHandle(std::unique_ptr<Sqlite3Executor> executor,
                                     std::shared_ptr<const BuilderRepoMessages> messages)
    : m_executor(std::move(executor)), m_repo(*m_executor, std::move(messages)) {}

// Defined here because the page state header only forward-declares Sqlite3Executor, and unique_ptr
// needs the complete type to delete it.
BuilderRepoHandle::~BuilderRepoHandle() = default;

DbExecutor& BuilderRepoHandle::executor() { return *m_executor; }

BuilderPageState::BuilderPageState(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)) {
    // The three shared pointers are overwritten in a copy of each nested environment, so both
    // helpers work on the page's own sessions and stores whatever the caller put there.
    BuilderCloudEditController::Environment cloudEdit = m_env.cloudEdit;
    cloudEdit.sessions = m_env.sessions;
    cloudEdit.prefs = m_env.prefs;
    cloudEdit.credentials = m_env.credentials;
    m_cloudEdit = new BuilderCloudEditController(std::move(cloudEdit), this);
    TemplatePublisher::Environment publish = m_env.templatePublish;
    publish.sessions = m_env.sessions;
    publish.prefs = m_env.prefs;
    publish.credentials = m_env.credentials;
    m_publisher = new TemplatePublisher(std::move(publish), this);
    connect(m_cloudEdit, &BuilderCloudEditController::changed, this, &BuilderPageState::cloudEditChanged);
    connect(m_publisher, &TemplatePublisher::changed, this, &BuilderPageState::changed);
    // From here on a change of the open database reloads the page by itself. The constructor reads
    // nothing, so loading() stays true until the first reload.
    if (m_env.sessions) connect(m_env.sessions, &DbSessionProvider::changed, this, &BuilderPageState::reload);
}

BuilderPageState::~BuilderPageState() = default;

bool BuilderPageState::hasDatabase() const { return m_env.sessions && m_env.sessions->value() != nullptr; }

void BuilderPageState::setTab(BuilderTab tab) {
    m_tab = tab;
    emit changed();
}

// Only stores the text as typed; the field lists themselves stay unfiltered.
void BuilderPageState::setFieldSearch(const QString& text) {
    m_fieldSearch = text;
    emit changed();
}

// The handle is given the connection but not the session, whose local shared pointer ends with
// this call. Take a handle for one operation and do not store it.
std::unique_ptr<BuilderRepoHandle> BuilderPageState::repoHandle() const {
    if (!hasDatabase()) return nullptr;
    const std::shared_ptr<const DbSession> session = m_env.sessions->value();
    return std::make_unique<BuilderRepoHandle>(std::make_unique<Sqlite3Executor>(*session->db()), m_env.messages);
}

// Works on a local bundle and touches no member, so an exception from any read reaches the caller
// with the page's lists unchanged. The fields come first because the form items are built from
// them.
BuilderPageState::TableLists BuilderPageState::readTableLists(BuilderRepo& repo, const QString& entityKey) {
    TableLists lists;
    const SqlRows fieldRows = repo.listFields(entityKey);
    lists.fields.reserve(qsizetype(fieldRows.size()));
    for (const SqlRow& row : fieldRows) lists.fields << FieldRow::fromRow(row);
    lists.formFieldItems = BuilderFormLists::loadFormFieldItems(repo, entityKey, lists.fields);
    for (const SqlRow& row : repo.listFormulas(entityKey)) lists.formulas << FormulaRow::fromRow(row);
    for (const SqlRow& row : repo.listRelations(entityKey)) lists.relations << RelationRow::fromRow(row);
    for (const SqlRow& row : repo.listFormActions(entityKey)) lists.formActions << FormActionRow::fromRow(row);
    // Needs the relations, the form items and the form buttons read above: the highest position
    // those items and buttons use is passed in with the relations.
    lists.formRelationItems = BuilderFormLists::loadFormRelationItems(
        repo, entityKey, lists.relations,
        BuilderFormLists::highestFormPosition(lists.formFieldItems, lists.formActions));
    for (const SqlRow& row : repo.listLookups(entityKey)) lists.lookups << LookupRow::fromRow(row);
    for (const SqlRow& row : repo.listRules(entityKey)) lists.rules << RuleRow::fromRow(row);
    for (const SqlRow& row : repo.listActionRules(entityKey)) lists.actionRules << ActionRuleRow::fromRow(row);
    return lists;
}

// Tells nobody; the caller emits changed() once the rest of its state is set. A list added to
// TableLists must be moved here too, or it never reaches the page. An empty bundle clears every
// list.
void BuilderPageState::setLists(TableLists lists) {
    m_fields = std::move(lists.fields);
    m_formFieldItems = std::move(lists.formFieldItems);
    m_formulas = std::move(lists.formulas);
    m_relations = std::move(lists.relations);
    m_formRelationItems = std::move(lists.formRelationItems);
    m_lookups = std::move(lists.lookups);
    m_formActions = std::move(lists.formActions);
    m_rules = std::move(lists.rules);
    m_actionRules = std::move(lists.actionRules);
}

void BuilderPageState::setError(const QString& text) {
    noteError(text);
    emit changed();
}

void BuilderPageState::noteError(const QString& text) {
    m_error = text;
    // A refusal for want of the cloud edit mode, whichever write met it.
    const std::optional<QString> refusal = m_cloudEdit->structureChangeRefusal();
    // Matched by content, so a refusal wrapped in a longer message still counts. When no refusal
    // is in force the flag becomes false, and a later mode change leaves this error alone.
    m_errorIsCloudEditRefusal = refusal && text.contains(*refusal);
}

void BuilderPageState::reload() {
    // Another database, or the same one changed elsewhere.
    m_pathTrees.clear();
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    // The selected key is kept while no database is open, so one opened later that has a table
    // with that key shows it selected.
    if (!handle) {
        m_loading = false;
        m_entities.clear();
        setLists({});
        emit changed();
        return;
    }
    m_loading = true;
    m_error.reset();
    // This redraw still shows the old lists, now with loading() true.
    emit changed();

    // Must come before the relations are read below. It stands outside the try block because it
    // swallows its own failures.
    ensureRelationSortColumn(*handle);
    try {
        BuilderRepo& repo = handle->repo();
        QList<EntityRow> entities;
        for (const SqlRow& row : repo.listEntities()) entities << EntityRow::fromRow(row);
        const auto exists = [&entities](const QString& key) {
            return std::any_of(entities.cbegin(), entities.cend(),
                               [&key](const EntityRow& e) { return e.entityKey == key; });
        };
        // The stored key counts only when nothing is selected. With tables a, b and c and c
        // stored, no selection gives c, a selected b stays b, and a selected x that no table has
        // gives a.
        std::optional<QString> chosen = m_selectedEntityKey;
        if (!chosen) {
            const std::optional<QString> last = loadLastBuilderEntity(*handle);
            if (last && exists(*last)) chosen = last;
        }
        if (!chosen || !exists(*chosen))
            chosen = entities.isEmpty() ? std::nullopt : std::optional<QString>(entities.front().entityKey);
        // The last read that can fail: up to here only locals have changed, so an exception keeps
        // the old tables, lists and selection.
        TableLists lists = chosen ? readTableLists(repo, *chosen) : TableLists{};

        m_entities = std::move(entities);
        m_selectedEntityKey = chosen;
        setLists(std::move(lists));
        m_loading = false;
        emit changed();
        if (chosen) saveLastBuilderEntity(*handle, *chosen);
    } catch (...) {
        // Cleared before setError(), whose redraw must already see the loading as finished.
        m_loading = false;
        setError(errorText(std::current_exception()));
    }
    // The cloud state follows every load of the metadata; it never fails
    // and redraws the page when it lands.
    m_cloudEdit->refreshCloudMaintenanceState();
}

// The key is not checked against the known tables; for one that none of them has, selectedEntity()
// gives the placeholder row.
void BuilderPageState::selectEntity(const QString& entityKey) {
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle) return;
    // One redraw, once the lists are read (or the failure is known).
    m_selectedEntityKey = entityKey;
    saveLastBuilderEntity(*handle, entityKey);
    try {
        setLists(readTableLists(handle->repo(), entityKey));
        emit changed();
    } catch (...) {
        setError(errorText(std::current_exception()));
    }
}

std::optional<EntityRow> BuilderPageState::selectedEntity() const {
    if (!m_selectedEntityKey) return std::nullopt;
    for (const EntityRow& e : m_entities)
        if (e.entityKey == *m_selectedEntityKey) return e;
    return EntityRow::placeholder();
}

void BuilderPageState::saveLastBuilderEntity(BuilderRepoHandle& handle, const QString& entityKey) {
    try {
        MetaRepo(handle.executor()).setAppMeta(kLastEntityKey, entityKey);
    } catch (...) {
        // The last table is a convenience; the page works without it.
    }
}

// A failed read counts as no stored table, and reload() then falls back to the first one.
std::optional<QString> BuilderPageState::loadLastBuilderEntity(BuilderRepoHandle& handle) {
    try {
        return MetaRepo(handle.executor()).getAppMeta(kLastEntityKey);
    } catch (...) {
        return std::nullopt;
    }
}

// SQLite rejects adding a column that already exists, so the present columns are looked up first;
// once both are there, further calls alter nothing. Existing rows get 0 for sort_order and NULL
// for display_fields.
void BuilderPageState::ensureRelationSortColumn(BuilderRepoHandle& handle) {
    try {
        DbExecutor& db = handle.executor();
        const QStringList columns = db.schemaOf(QStringLiteral("meta_relation"))->ordinaryColumnNames();
        if (!columns.contains(QLatin1String("sort_order")))
            db.rawUpdate(QStringLiteral("ALTER TABLE \"meta_relation\" ADD COLUMN \"sort_order\" INTEGER DEFAULT 0;"));
        if (!columns.contains(QLatin1String("display_fields")))
            db.rawUpdate(QStringLiteral("ALTER TABLE \"meta_relation\" ADD COLUMN \"display_fields\" TEXT;"));
    } catch (...) {
        // Older files lacking the columns still open; the lists read what
        // is there.
    }
}

// The title starts as the table's key and is replaced only by a title that is not empty. A lookup
// on customer_id to the table customers titled "Clients" gives "Clients", and without a title
// "customers".
QHash<QString, QString> BuilderPageState::lookupTitleMap() const {
    QHash<QString, QString> titles;
    for (const LookupRow& lookup : m_lookups) {
        QString title = lookup.lookupEntity;
        for (const EntityRow& e : m_entities)
            if (e.entityKey == lookup.lookupEntity && !e.title.isEmpty()) title = e.title;
        titles.insert(lookup.fieldName, title);
    }
    return titles;
}

// Do not nest these scopes: m_busy is a plain flag and not a counter, so the end of an inner scope
// would clear it for the outer one too.
BuilderPageState::BusyScope::BusyScope(BuilderPageState& state) : m_state(state) {
    m_state.m_busy = true;
    emit m_state.changed();
}

// Runs on an exception as well, so a failed write does not leave the page busy.
BuilderPageState::BusyScope::~BusyScope() {
    m_state.m_busy = false;
    emit m_state.changed();
}

// The local shared pointer keeps the session alive while `check` runs on its connection.
bool BuilderPageState::sqlAccepted(const std::function<std::optional<QString>(const BuilderSqlCheck&)>& check) {
    const std::shared_ptr<const DbSession> session = m_env.sessions ? m_env.sessions->value() : nullptr;
    if (!session) return true;
    const std::optional<QString> refusal = check(BuilderSqlCheck(*session->db()->connection(), m_env.messages));
    if (refusal) setError(*refusal);
    return !refusal;
}

// More than a query: a refusal replaces the current error and redraws the page, so ask only when a
// change is about to follow.
bool BuilderPageState::structureChangeAllowed() {
    // In a linked database no change is kept on this device alone.
    const std::optional<QString> refusal = m_cloudEdit->structureChangeRefusal();
    if (refusal) setError(*refusal);
    return !refusal;
}

// The flag alone is not enough, as reload() clears the error text without touching it; hence the
// text is tested too.
void BuilderPageState::cloudEditChanged() {
    // A refusal that asked for the cloud edit mode goes once the mode allows
    // the change: the banner follows the mode, not the next reload.
    if (m_errorIsCloudEditRefusal && m_error && !m_cloudEdit->structureChangeRefusal()) {
        m_error.reset();
        m_errorIsCloudEditRefusal = false;
    }
    emit changed();
}

bool BuilderPageState::runChange(BuilderRepoHandle& handle, const std::function<void(BuilderRepo&)>& body) {
    if (!structureChangeAllowed()) return false;
    bool written = true;
    try {
        withTransaction(handle.executor(), [&] {
            body(handle.repo());
            // Stamped in the same transaction as the change, so a body that throws leaves the
            // version as it was.
            handle.repo().touchMetaVersion();
        });
    } catch (...) {
        setError(errorText(std::current_exception()));
        written = false;
    }
    // Two writes can stamp the same meta_version: the trees go after every
    // write of the page, whatever its outcome.
    m_pathTrees.clear();
    return written;
}

void BuilderPageState::createEntity() {
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle || !m_env.dialogs) return;
    const std::optional<NewEntityResult> result = m_env.dialogs->askNewEntity();
    if (!result || result->entityKey.isEmpty()) return;
    // On failure the method ends without reload(), which would clear the error that runChange has
    // just set.
    if (!runChange(*handle, [&](BuilderRepo& repo) {
            repo.createEntity(result->entityKey, result->tableName, result->title, result->templateSeedData);
        }))
        return;
    // A reload alone would keep the earlier selection. It runs first so that the table list
    // already holds the new row when its key becomes the selected one.
    reload();
    selectEntity(result->entityKey);
}

void BuilderPageState::editEntity(const EntityRow& entity) {
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle || !m_env.dialogs) return;
    QList<FieldRow> fields;
    // The selected table's fields are already in memory; for another table they are read now, and
    // a failed read ends the operation before a dialog opens.
    if (m_selectedEntityKey == entity.entityKey) {
        fields = m_fields;
    } else {
        try {
            for (const SqlRow& row : handle->repo().listFields(entity.entityKey)) fields << FieldRow::fromRow(row);
        } catch (...) {
            setError(errorText(std::current_exception()));
            return;
        }
    }
    const std::optional<EditEntityResult> result =
        m_env.dialogs->askEditEntity(EditEntityForm::initial(entity, fields));
    if (!result) return;
    QStringList searchFields;
    // Keeps the first of equal names in the order given: a, b, a becomes a, b.
    for (const QString& name : result->searchFields)
        if (!searchFields.contains(name)) searchFields << name;
    if (!runChange(*handle, [&](BuilderRepo& repo) {
            // The entity key, table name and primary key go back as they were; the dialog changes
            // only the title, key field, search fields and seed data flag.
            repo.updateEntity(entity.entityKey, entity.tableName, result->title, entity.primaryKey, result->keyField,
                              jsonNames(searchFields), result->templateSeedData);
        }))
        return;
    reload();
    selectEntity(entity.entityKey);
}

void BuilderPageState::deleteEntity(const EntityRow& entity) {
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle || !m_env.dialogs) return;
    // Refused before the question: the deletion runs outside runChange.
    if (!structureChangeAllowed()) return;
    BuilderEntityDeleteImpact impact;
    try {
        impact = handle->repo().entityDeleteImpact(entity.entityKey);
    } catch (...) {
        return;
    }
    if (!m_env.dialogs->confirmDeleteEntity(entity.title, impact)) return;
    // Alone, not inside runChange: it switches foreign keys off, which only
    // works outside a transaction, and is one unit of work with its stamp.
    try {
        handle->repo().deleteEntity(entity.entityKey);
    } catch (...) {
        setError(errorText(std::current_exception()));
        return;
    }
    // Also drops the field-path trees, which runChange does for the other operations. If the
    // deleted table was the selected one, its key is no longer found and the first remaining table
    // takes its place, or none.
    reload();
}

void BuilderPageState::cleanupEntityMeta(const EntityRow& entity) {
    const std::unique_ptr<BuilderRepoHandle> handle = repoHandle();
    if (!handle || !m_env.dialogs) return;
    if (!m_env.dialogs->confirmCleanupEntityMeta(entity.title)) return;
    // Here the cloud edit check comes after the question, inside runChange, since this change can
    // run in its transaction.
    if (!runChange(*handle, [&](BuilderRepo& repo) { repo.cleanupEntityMeta(entity.entityKey); })) return;
    reload();
    selectEntity(entity.entityKey);
}

}  // namespace builder

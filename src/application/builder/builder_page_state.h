#pragma once

#include "application/builder/builder_cloud_edit_controller.h"
#include "application/builder/builder_entity_row.h"
#include "application/builder/builder_field_row.h"
#include "application/builder/builder_form_action_row.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_page_dialogs.h"
#include "application/builder/builder_relation_row.h"
#include "application/builder/builder_repo.h"
#include "application/builder/builder_rule_row.h"
#include "application/builder/builder_rules_dialogs.h"
#include "application/builder/field_path_tree_cache.h"
#include "application/builder/new_db_work.h"
#include "application/templates/template_publisher.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class DbSessionProvider;
class MetaReferenceRepairResult;
class PreferenceStore;
class Sqlite3Executor;

namespace builder {

class BuilderSqlCheck;

class BuilderFieldsDialogs;

// The tabs of the builder page.
enum class BuilderTab { table, relations, rules };

// A BuilderRepo over the open database's connection, with the executor it
// borrows. Made anew for each operation.
class BuilderRepoHandle {
public:
    BuilderRepoHandle(std::unique_ptr<Sqlite3Executor> executor, std::shared_ptr<const BuilderRepoMessages> messages);
    ~BuilderRepoHandle();

    BuilderRepo& repo() { return m_repo; }
    DbExecutor& executor();

private:
    std::unique_ptr<Sqlite3Executor> m_executor;
    BuilderRepo m_repo;
};

// The state of the builder page (/builder): the tables of the open database,
// the selected table with every metadata list the builder shows for it, the
// shown tab and the page's flags, and the operations on tables. The page
// draws from the getters and redraws on changed().
//
// Everything runs on the UI thread, synchronously: SQL is synchronous and
// dialogs are modal. Every change follows one course: the dialog first; then
// all BuilderRepo calls of the operation and the metadata version stamp as
// one unit of work, so that a failure writes nothing and lands in error();
// after the commit the lists are read again.
class BuilderPageState : public QObject {
    Q_OBJECT
public:
    struct Environment {
        DbSessionProvider* sessions = nullptr;
        // The repository's texts in the page's language; plain English
        // without.
        std::shared_ptr<const BuilderRepoMessages> messages;
        // Without dialogs every dialog counts as cancelled.
        std::shared_ptr<BuilderPageDialogs> dialogs;
        // The dialogs of the Rules tab and of form buttons; without them
        // every such dialog counts as cancelled.
        std::shared_ptr<BuilderRulesDialogs> rulesDialogs;
        // The catalogue's preferences (list and last opened database).
        PreferenceStore* prefs = nullptr;
        // The documents folder: new databases go to its "databases"
        // folder, repair logs that fail beside the database to it.
        std::function<QString()> documentsFolder;
        // The current route's location (its query may hold create_db=1).
        std::function<QUrl()> location;
        std::function<void(const QString& location)> navigate;
        // Switches builder mode on or off.
        std::function<void(bool enabled)> setBuilderEnabled;
        // The first contents of a new database; NewDbWork::writeContents
        // when empty.
        NewDbWork::Contents newDbContents;
        // The dialogs of the Fields and Relations tabs; without them every
        // such dialog counts as cancelled.
        std::shared_ptr<BuilderFieldsDialogs> fieldsDialogs;
        // The cloud connection's secrets (API key, password, vendor
        // token); without them no cloud account counts as configured.
        CredentialStore* credentials = nullptr;
        // Seams of the cloud edit mode and of template publishing: limits,
        // ping interval, vendor addresses, the host's product version and
        // the publish dialogs. The stores above fill theirs.
        BuilderCloudEditController::Environment cloudEdit;
        TemplatePublisher::Environment templatePublish;
    };

    explicit BuilderPageState(Environment environment, QObject* parent = nullptr);
    ~BuilderPageState() override;

    bool loading() const { return m_loading; }
    bool publishing() const { return m_publisher->publishing(); }
    bool repairBusy() const { return m_repairBusy; }
    // A long write of the page runs (a relation, whose foreign-key index
    // may take seconds on a big child table); the page shows it as busy.
    bool busy() const { return m_busy; }
    bool createDbRequestHandled() const { return m_createDbRequestHandled; }
    const std::optional<QString>& error() const { return m_error; }
    BuilderTab tab() const { return m_tab; }
    const std::optional<QString>& selectedEntityKey() const { return m_selectedEntityKey; }
    const QString& fieldSearch() const { return m_fieldSearch; }
    const QList<EntityRow>& entities() const { return m_entities; }
    const QList<FieldRow>& fields() const { return m_fields; }
    const QList<FieldRow>& formFieldItems() const { return m_formFieldItems; }
    const QList<FormulaRow>& formulas() const { return m_formulas; }
    const QList<RelationRow>& relations() const { return m_relations; }
    const QList<RelationPlacementRow>& formRelationItems() const { return m_formRelationItems; }
    const QList<LookupRow>& lookups() const { return m_lookups; }
    const QList<FormActionRow>& formActions() const { return m_formActions; }
    const QList<RuleRow>& rules() const { return m_rules; }
    const QList<ActionRuleRow>& actionRules() const { return m_actionRules; }
    // The cloud edit mode of the open database (refreshed after every
    // reload) and the template publisher.
    BuilderCloudEditController& cloudEdit() { return *m_cloudEdit; }
    const BuilderCloudEditController& cloudEdit() const { return *m_cloudEdit; }
    TemplatePublisher& templatePublisher() { return *m_publisher; }

    bool hasDatabase() const;

    void setTab(BuilderTab tab);
    void setFieldSearch(const QString& text);

    // A BuilderRepo over the open database; null when none is open.
    std::unique_ptr<BuilderRepoHandle> repoHandle() const;
    // Reads the tables and the lists of the selected one (the one selected
    // before, else the stored last one, else the first). Failures land in
    // error() with the lists kept; loading() ends in every case.
    void reload();
    // Selects a table and reads its lists. A failure lands in error(), which
    // stays until the next reload.
    void selectEntity(const QString& entityKey);
    // None without a selection; the placeholder row for a key no table has.
    std::optional<EntityRow> selectedEntity() const;

    // Stores, reads and prepares what the page keeps in the database; each
    // swallows its failures.
    static void saveLastBuilderEntity(BuilderRepoHandle& handle, const QString& entityKey);
    static std::optional<QString> loadLastBuilderEntity(BuilderRepoHandle& handle);
    static void ensureRelationSortColumn(BuilderRepoHandle& handle);

    // Each lookup's field name mapped to the title of the table it points to
    // (its key when that table is unknown or untitled); the last lookup of a
    // field name wins.
    QHash<QString, QString> lookupTitleMap() const;

    // The field-path trees of the open database, dropped after each write of
    // the page and on every reload.
    FieldPathTreeCache& pathTrees() { return m_pathTrees; }

    // Table operations ----------------------------------------------------
    void createEntity();
    void editEntity(const EntityRow& entity);
    void deleteEntity(const EntityRow& entity);
    void cleanupEntityMeta(const EntityRow& entity);

    // Form buttons -----------------------------------------------------------
    // A new button of the selected table, through the button dialog.
    void addFormAction();

    // New database ----------------------------------------------------------
    // The page's first load: reload, then maybeRunCreateDbRequest.
    QCoro::Task<> firstLoad();
    // With create_db=1 in the location, once per page: one turn of the event
    // loop, then createNewDb; when that gives false, builder mode off and
    // "/db?mode=pick".
    QCoro::Task<> maybeRunCreateDbRequest();
    // Asks the title, makes the file with its contents, publishes it as the
    // open database (closing the previous one only then), adds it to the
    // catalogue and stores it as the last opened one. True when the new
    // database was published. Failures land in error() with loading()
    // cleared; before publishing nothing of the new file remains and the
    // previous database stays open, after it the new one stays open. When
    // the user keeps what is open over the previous database
    // (DbSessionProvider::leaveOpenWork), the new file is listed, not opened.
    QCoro::Task<bool> createNewDb();
    // The title dialog: the trimmed text; none when cancelled or blank.
    std::optional<QString> askDbName();

    // Reference check -------------------------------------------------------
    // Repairs stale references, stamps and reloads when anything changed,
    // appends the log entry and shows the report. A second start while one
    // runs, and a start without a database, do nothing.
    QCoro::Task<> repairReferences();
    // Appends one entry to the open database's repair log; the path
    // written, or none (no database, or no folder took it).
    std::optional<QString> writeRepairLog(const QStringList& details, const QString& summary,
                                          const QString& title) const;
    static QString safeLogFileName(const QString& name);
    // The four counter lines in the user-interface language.
    static QString repairSummary(const MetaReferenceRepairResult& result);

    // Form items ------------------------------------------------------------
    // The tab or divider dialog for a layout row of the form list; nothing
    // for a data field (BuilderFieldOps::editLayoutItem).
    void editLayoutItem(const FieldRow& row);

signals:
    void changed();

private:
    // The rule, action rule and button operations follow the page's course.
    friend class BuilderRuleOps;
    friend class BuilderFormActionOps;
    // The field dialogs' operations run their writes through runChange.
    friend class BuilderFieldEditOps;
    friend class BuilderFieldOps;
    friend class BuilderRelationOps;

    // busy() for the lifetime of the scope, told through changed() on both
    // edges; the writes run synchronously, so the page redraws itself in
    // its handler before the first one starts.
    class BusyScope {
    public:
        explicit BusyScope(BuilderPageState& state);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        BuilderPageState& m_state;
    };
    struct TableLists {
        QList<FieldRow> fields;
        QList<FieldRow> formFieldItems;
        QList<FormulaRow> formulas;
        QList<RelationRow> relations;
        QList<RelationPlacementRow> formRelationItems;
        QList<LookupRow> lookups;
        QList<FormActionRow> formActions;
        QList<RuleRow> rules;
        QList<ActionRuleRow> actionRules;
    };
    static TableLists readTableLists(BuilderRepo& repo, const QString& entityKey);
    void setLists(TableLists lists);
    void setError(const QString& text);
    // Sets the error without telling; marks whether it is the refusal of a
    // structure change outside the cloud edit mode.
    void noteError(const QString& text);
    // The cloud edit mode changed: a refusal it answers is cleared.
    void cloudEditChanged();
    // The course of a change: `body` and the metadata version stamp as one
    // unit of work; a failure lands in error() and gives false, with nothing
    // written.
    bool runChange(BuilderRepoHandle& handle, const std::function<void(BuilderRepo&)>& body);
    // Whether the open database's structure may change now; otherwise false
    // with the reason as the error (a linked database outside the cloud
    // edit mode). Every write of the page asks it first: runChange, and the
    // one change that cannot run inside it.
    bool structureChangeAllowed();
    // The SQL check of the open database asked before a write that stores
    // user SQL, whatever started it: false, with the refusal as the error
    // text, when `check` refuses; true without an open database (nothing is
    // written then).
    bool sqlAccepted(const std::function<std::optional<QString>(const BuilderSqlCheck&)>& check);

    Environment m_env;
    bool m_loading = true;
    bool m_repairBusy = false;
    bool m_busy = false;
    bool m_createDbRequestHandled = false;
    std::optional<QString> m_error;
    // The error is the refusal of a structure change outside the cloud edit
    // mode, which goes when the mode is on.
    bool m_errorIsCloudEditRefusal = false;
    BuilderTab m_tab = BuilderTab::table;
    std::optional<QString> m_selectedEntityKey;
    QString m_fieldSearch;
    QList<EntityRow> m_entities;
    QList<FieldRow> m_fields;
    QList<FieldRow> m_formFieldItems;
    QList<FormulaRow> m_formulas;
    QList<RelationRow> m_relations;
    QList<RelationPlacementRow> m_formRelationItems;
    QList<LookupRow> m_lookups;
    QList<FormActionRow> m_formActions;
    QList<RuleRow> m_rules;
    QList<ActionRuleRow> m_actionRules;
    BuilderCloudEditController* m_cloudEdit = nullptr;
    TemplatePublisher* m_publisher = nullptr;
    FieldPathTreeCache m_pathTrees;
};

}  // namespace builder

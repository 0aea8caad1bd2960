#pragma once

#include "application/db/db_entry.h"
#include "application/db/db_session.h"
#include "application/templates/template_catalog_detail.h"
#include "application/templates/template_catalog_item.h"
#include "application/templates/template_catalog_service.h"
#include "application/templates/template_version_payload.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class DbSessionProvider;
class PreferenceStore;
class TemplateInstallService;

// What the structure update dialog gets: the downloaded version, the open
// database and the databases it may update (the open one first, with the id
// "current").
struct TemplateUpdateRequest {
    TemplateVersionPayload payload;
    std::shared_ptr<const DbSession> session;
    QList<DbEntry> targets;
};

// The state and the flows of the template catalog page: the list with its
// filters, and creating a database from a template, updating a database's
// structure to a template version and deleting a template.
//
// Loads may overlap (Enter, a category choice, Refresh): each carries a
// generation and only the latest one sets the list or the error; the list
// shown stays until then. Every flow checks after each wait that the
// controller still exists and otherwise stops without touching it; work
// already handed to a service or to the open-database switch runs to its
// end. The flags only disable the controls that would start the same work
// again.
//
// Failures end in error() with the failure's text; a cancelled choice ends
// its flow quietly.
class TemplateCatalogController : public QObject {
    Q_OBJECT
public:
    struct Environment {
        DbSessionProvider* sessions = nullptr;
        PreferenceStore* prefs = nullptr;
        CredentialStore* credentials = nullptr;
        std::function<QString()> documentsFolder;
        std::function<void(const QString&)> navigate;
        TemplateCatalogServiceOptions catalog;
    };

    // The page's questions and messages. pickVersion is asked only with two
    // or more versions and answers the chosen version; askDbName answers the
    // trimmed name or none; confirmDelete whether "Delete" was chosen;
    // updateStructure shows the update dialog and answers the database it
    // updated, or none. Each dialog is modal.
    struct Dialogs {
        std::function<QCoro::Task<std::optional<QString>>(TemplateCatalogDetail)> pickVersion;
        std::function<QCoro::Task<std::optional<QString>>(QString proposed)> askDbName;
        std::function<QCoro::Task<bool>(TemplateCatalogItem)> confirmDelete;
        std::function<QCoro::Task<std::optional<DbEntry>>(TemplateUpdateRequest)> updateStructure;
        std::function<void(const QString&)> showMessage;
    };

    // The stores and the provider must outlive every flow the controller
    // starts.
    explicit TemplateCatalogController(Environment environment, QObject* parent = nullptr);
    ~TemplateCatalogController() override;

    void setDialogs(Dialogs dialogs) { m_dialogs = std::move(dialogs); }

    const QList<TemplateCatalogItem>& items() const { return _items; }
    bool loading() const { return _loading; }
    bool installing() const { return _installing; }
    bool canDelete() const { return _canDelete; }
    const std::optional<QString>& deletingUid() const { return _deletingUid; }
    const std::optional<QString>& updatingUid() const { return _updatingUid; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& category() const { return _category; }
    // The categories to choose from: the distinct trimmed non-empty ones of
    // the items plus the chosen one, sorted by code units.
    QStringList categories() const;
    bool hasOpenDb() const;

    // Loads the list with the chosen category and this search text.
    QCoro::Task<> load(QString query);
    // Chooses a category (none or blank: all) and loads the list.
    QCoro::Task<> chooseCategory(std::optional<QString> category, QString query);
    // "Create DB": picks a version, downloads it, asks the name, builds the
    // database, opens it in place of the open one and shows its tables.
    QCoro::Task<> installTemplate(TemplateCatalogItem item);
    // "Delete": confirms, deletes on the server and drops the card.
    QCoro::Task<> deleteTemplate(TemplateCatalogItem item);
    // "Update structure": picks a version, downloads it and hands it to the
    // update dialog with the open database and the stored ones; an update of
    // the open database publishes it anew so that its watchers reload.
    QCoro::Task<> updateStructure(TemplateCatalogItem item);

    // Opens the database file at `path` and publishes it as the open
    // database: the new connection is opened before the previous session is
    // closed, so a failure leaves the previous one published. False, with
    // nothing opened, when the user keeps what is open over the previous one.
    static QCoro::Task<bool> openInstalledDb(DbSessionProvider* sessions, QString path, QString name);

signals:
    void changed();

private:
    QCoro::Task<std::optional<QString>> _pickVersion(TemplateCatalogDetail detail);
    void _fail(std::exception_ptr error);
    TemplateCatalogService::Messages _messages() const;

    Environment m_env;
    Dialogs m_dialogs;
    std::shared_ptr<TemplateCatalogService> m_catalog;
    std::shared_ptr<TemplateInstallService> m_installer;
    quint64 m_loadGeneration = 0;

    QList<TemplateCatalogItem> _items;
    bool _loading = true;
    bool _installing = false;
    bool _canDelete = false;
    std::optional<QString> _deletingUid;
    std::optional<QString> _updatingUid;
    std::optional<QString> _error;
    std::optional<QString> _category;
};

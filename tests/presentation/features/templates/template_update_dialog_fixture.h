#pragma once

#include "application/db/db_entry.h"
#include "application/db/db_session.h"
#include "application/templates/template_install_messages.h"
#include "application/templates/template_install_service.h"
#include "application/templates/template_schema_tools.h"
#include "application/templates/template_update_service.h"
#include "application/templates/template_update_target.h"
#include "application/templates/template_version_payload.h"
#include "data/sqlite/sqlite_db.h"
#include "presentation/features/templates/template_update_dialog.h"
#include "support/cloud/cloud_publish_fixture.h"
#include "support/wait_guard.h"

#include <QApplication>
#include <QCoro/QCoroTimer>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

// Template databases for the update dialog on real encrypted files, and the
// loopback cloud of CloudPublishFixture for linked targets.
//
// The template "CRM" (uid tpl-crm, family fam-crm) version 1.0 has a table
// "people" (id, name); version 1.1 adds the column people.email and the
// table "tags". Files:
// - crm.bq, "CRM": installed from CRM 1.0, the open database;
// - second.bq, "Second CRM": installed from CRM 1.0 too;
// - shop.bq, "Shop": installed from another template family (fam-shop);
// - alien.bq, "Alien": installed from CRM 1.0 but marked as another
//   product's database, so that neither mode allows the update.
class TemplateUpdateDialogFixture : public CloudPublishFixture {
protected:
    using Json = nlohmann::ordered_json;

    // Watches the connections the dialog opens to other files.
    struct OpenedConnections {
        QStringList paths;
        std::vector<std::shared_ptr<SqliteDb>> dbs;
        bool allClosed() const {
            for (const auto& db : dbs) {
                if (!db->isDisposed()) return false;
            }
            return true;
        }
    };

    // Holds preview loads of one file until released.
    struct LoadGate {
        QString heldPath;
        TemplateUpdateDialog::Step heldStep = TemplateUpdateDialog::Step::preview;
        bool released = false;
        int held = 0;
    };

    void SetUp() override {
        CloudPublishFixture::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        crmFile = install(QStringLiteral("crm.bq"), QStringLiteral("CRM"), QStringLiteral("tpl-crm"),
                          QStringLiteral("fam-crm"));
        openDb = SqliteDb::openEncrypted(crmFile);
        session = std::make_unique<DbSession>(crmFile, 2, openDb, QStringLiteral("CRM"));
    }

    void TearDown() override {
        gate->released = true;
        delete dialog.data();
        window.reset();
        session.reset();
        if (openDb) openDb->dispose();
        CloudPublishFixture::TearDown();
    }

    static Json tablesV1() {
        return Json::parse(R"([
            {"name":"app_meta","columns":[{"name":"key","type":"text","pk":true},
                                          {"name":"value","type":"text","nullable":true}]},
            {"name":"meta_entity","columns":[{"name":"entity_key","type":"text","pk":true},
                                             {"name":"table_name","type":"text"}]},
            {"name":"meta_field","columns":[{"name":"id","type":"integer","pk":true},
                                            {"name":"entity_key","type":"text"},{"name":"name","type":"text"}]},
            {"name":"people","columns":[{"name":"id","type":"integer","pk":true},
                                        {"name":"name","type":"text","nullable":true}]}])");
    }
    static Json tablesV2() {
        Json tables = tablesV1();
        tables[3]["columns"].push_back(Json::parse(R"({"name":"email","type":"text","nullable":true})"));
        tables.push_back(Json::parse(R"({"name":"tags","columns":[{"name":"id","type":"integer","pk":true},
                                                                  {"name":"label","type":"text","nullable":true}]})"));
        return tables;
    }
    // Every replaceable section, the entity and its fields filled.
    static Json metaFor(bool withEmail) {
        Json meta = Json::object();
        for (const QString& table : TemplateSchemaTools::replaceableMetaTables()) {
            meta[table.toStdString()] = Json::array();
        }
        meta["meta_entity"].push_back(Json::parse(R"({"entity_key":"people","table_name":"people"})"));
        meta["meta_field"].push_back(Json::parse(R"({"id":1,"entity_key":"people","name":"name"})"));
        if (withEmail) meta["meta_field"].push_back(Json::parse(R"({"id":2,"entity_key":"people","name":"email"})"));
        return meta;
    }

    // A file installed from version 1.0 of a template with this uid and
    // family.
    QString install(const QString& file, const QString& title, const QString& uid, const QString& family) {
        const QString target = emptyFile(file);
        TemplateInstallService::Package package;
        package.schema = Json::object({{"tables", tablesV1()}});
        package.meta = metaFor(false);
        package.seed = Json::object();
        package.manifest =
            TemplateSchemaTools::buildManifest(std::nullopt, package.meta, tablesV1(), package.seed, family, uid);
        TemplateInstallService::buildDatabase(target, package, TemplateInstallMessages(), title, uid,
                                              QStringLiteral("1.0"));
        return target;
    }

    // Version 1.1 of "CRM", following the line of the files installed from
    // its version 1.0.
    TemplateVersionPayload payload() const {
        TemplateVersionPayload p;
        p.item.templateUid = QStringLiteral("tpl-crm");
        p.item.name = QStringLiteral("CRM");
        p.versionItem.version = QStringLiteral("1.1");
        p.schema = Json::object({{"tables", tablesV2()}});
        p.meta = metaFor(true);
        p.seed = Json::object();
        const QString installedLine = appMeta(crmFile, QStringLiteral("template_fingerprint"));
        p.manifest = TemplateSchemaTools::buildManifest(installedLine, p.meta, tablesV2(), p.seed,
                                                        QStringLiteral("fam-crm"), QStringLiteral("tpl-crm"));
        return p;
    }

    QString appMeta(const QString& file, const QString& key) const {
        const SqlRows rows = (file == crmFile ? openDb : keepOpen(file))
                                 ->connection()
                                 ->query(QStringLiteral("SELECT value FROM app_meta WHERE key = ?"), {key});
        return rows.empty() ? QString() : rows.front().at(0).toText();
    }
    // The column names of a table of a file, joined by ",".
    QString columnsOf(const QString& file, const QString& table) const {
        const SqlRows rows =
            (file == crmFile ? openDb : keepOpen(file))
                ->connection()
                ->query(QStringLiteral("SELECT group_concat(name) FROM pragma_table_info(?)"), {table});
        return rows.empty() ? QString() : rows.front().at(0).toText();
    }
    // A short-lived connection for the checks of another file.
    std::shared_ptr<SqliteDb> keepOpen(const QString& file) const {
        auto db = SqliteDb::openEncrypted(file);
        m_checks.push_back(db);
        return db;
    }
    void closeChecks() {
        for (const auto& db : m_checks) db->dispose();
        m_checks.clear();
    }

    DbEntry entry(const QString& id, const QString& name, const QString& file) const {
        return DbEntry(id, name, file, QStringLiteral("2026-01-01T00:00:00"));
    }
    DbEntry currentEntry() const { return DbEntry(QStringLiteral("current"), QStringLiteral("CRM"), crmFile, {}); }

    TemplateUpdateDialog::Services services() {
        TemplateUpdateDialog::Services s;
        s.updates = updates;
        s.prefs = &prefs;
        s.credentials = &credentials;
        s.publishLimits = CloudHttpLimits::uniform(std::chrono::seconds(30));
        std::shared_ptr<OpenedConnections> watched = opened;
        s.openSqlite = [watched](const QString& path) {
            auto db = TemplateUpdateTarget::openSqlite(path);
            watched->paths << path;
            watched->dbs.push_back(db);
            return db;
        };
        std::shared_ptr<LoadGate> held = gate;
        s.pause = [held](TemplateUpdateDialog::Step step, DbEntry target) { return waitAtGate(held, step, target); };
        return s;
    }

    static QCoro::Task<> waitAtGate(std::shared_ptr<LoadGate> gate, TemplateUpdateDialog::Step step, DbEntry target) {
        if (step == gate->heldStep && target.path() == gate->heldPath && !gate->released) {
            ++gate->held;
            while (!gate->released) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }

    // A dialog over the window, shown, with the given targets.
    TemplateUpdateDialog* show(QList<DbEntry> databases) {
        dialog = new TemplateUpdateDialog(payload(), *session, std::move(databases), services(), window.get());
        dialog->show();
        return dialog.data();
    }
    // What run() gave back: unset while it runs.
    using Returned = std::optional<std::optional<TemplateUpdateSelectionResult>>;
    // Starts run() over the window and returns where its result lands.
    std::shared_ptr<Returned> startRun(QList<DbEntry> databases) {
        auto out = std::make_shared<Returned>();
        runInto(out, window.get(), payload(), *session, std::move(databases), services());
        return out;
    }
    static QCoro::Task<> runInto(std::shared_ptr<Returned> out, QWidget* parent, TemplateVersionPayload p, DbSession s,
                                 QList<DbEntry> databases, TemplateUpdateDialog::Services services) {
        *out = co_await TemplateUpdateDialog::run(parent, std::move(p), std::move(s), std::move(databases),
                                                  std::move(services));
    }

    static bool settle(TemplateUpdateDialog* d) {
        return QTest::qWaitFor([d] { return !d->isLoading() && !d->isApplying(); }, kWaitGuardMs);
    }
    // Picks the target at `index` of the selector with the keyboard.
    static void pickTarget(TemplateUpdateDialog* d, int index) {
        QComboBox* box = d->targetBox();
        box->setFocus();
        while (box->currentIndex() < index) QTest::keyClick(box, Qt::Key_Down);
        while (box->currentIndex() > index) QTest::keyClick(box, Qt::Key_Up);
    }

    std::unique_ptr<QWidget> window;
    QString crmFile;
    std::shared_ptr<SqliteDb> openDb;
    std::unique_ptr<DbSession> session;
    std::shared_ptr<const TemplateUpdateService> updates = std::make_shared<const TemplateUpdateService>();
    std::shared_ptr<OpenedConnections> opened = std::make_shared<OpenedConnections>();
    std::shared_ptr<LoadGate> gate = std::make_shared<LoadGate>();
    QPointer<TemplateUpdateDialog> dialog;

private:
    mutable std::vector<std::shared_ptr<SqliteDb>> m_checks;
};

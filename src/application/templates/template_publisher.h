#pragma once

#include "application/builder/builder_cloud_json.h"
#include "application/cloud/account_plan_service.h"
#include "application/templates/template_catalog_service.h"
#include "application/templates/template_publish_form_data.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class CredentialStore;
class DbSessionProvider;
class PreferenceStore;
class SqliteDb;
class TemplatePublishHost;
class TimerClock;

// Publishes the open database as a template of the catalog: asks the
// publish form (proposing the database's title), signs in to the account
// (AccountPlanService::authenticatedSession: the vendor account, else the
// configured one, custom servers included), builds the package from the file on a worker
// thread (TemplatePayloadBuilder, metadata and seed tables only), posts it
// to templates/publish and reports the outcome; then offers to bind the
// database to the version just published, so that the next version made
// from it continues the same fingerprint line.
//
// Nothing of a failed publish is written to the database; a failed bind
// leaves app_meta as it was and the publish stands. publishing() is set
// from the confirmed form until the end; the builder disables its control
// meanwhile. Requests have the limits of defaultLimits(). Every flow ends
// silently when the publisher goes away while it waits.
class TemplatePublisher : public QObject {
    Q_OBJECT
public:
    // The publish request's limits: those of BuilderCloudJson, with the wait
    // for the answer, which starts once the package has gone out, of 60 s
    // and 2 s more per MiB sent, as a database upload's grows.
    static CloudHttpLimits defaultLimits();

    struct Environment {
        DbSessionProvider* sessions = nullptr;
        PreferenceStore* prefs = nullptr;
        // Without a store no account is configured.
        CredentialStore* credentials = nullptr;
        std::shared_ptr<TemplatePublishHost> host;
        CloudHttpLimits limits = defaultLimits();
        // The clock the request limits run on; the process clock when null.
        TimerClock* requestClock = nullptr;
        AccountPlanServiceOptions account;
        // The largest request body sent: a package the catalog's download
        // would refuse is refused here, before it is sent.
        qint64 maxPackageBytes = TemplateCatalogServiceOptions::kVersionBodyCap;
        // The host program's product version ("2.4.1+57"); this build's
        // when empty.
        std::function<QString()> productVersion;
    };

    explicit TemplatePublisher(Environment environment, QObject* parent = nullptr);
    ~TemplatePublisher() override;

    bool publishing() const { return m_publishing; }

    // The whole action; its outcome is told through message().
    QCoro::Task<> publishCurrentDbAsTemplate();

    // The running app's version: the product version before "+", trimmed.
    QString currentAppVersion() const;
    // The code proposed for a database file: its name without extension,
    // lower-cased, every run of other characters than a-z, 0-9, ".", "_"
    // and "-" made one "-"; "template-" and the epoch milliseconds when
    // nothing is left.
    static QString defaultTemplateUid(const QString& path);
    // A text made a template code the same way; empty when nothing is left.
    static QString templateCodeOf(const QString& text);
    // 1.0.0 -> 1.0.1, 1.0.9 -> 1.0.10, 7 -> 8, "" -> 1.0.1; a last part
    // that is not a number leaves the text as it is (trimmed).
    static QString bumpPatchVersion(const QString& version);
    // Writes the template identity of the published version into the
    // database's app_meta in one IMMEDIATE transaction; a missing seed
    // fingerprint removes a stored one. Fails, with nothing written, on an
    // incomplete manifest or any SQL failure.
    static void bindDbToPublishedTemplate(const TemplatePublishFormData& form, const nlohmann::ordered_json& manifest,
                                          SqliteDb& db);
    // The failure text of a package over the catalog's limit.
    static QString tooLargeText(qint64 bytes, qint64 limit);
    // The user's message for a failed publish, from the failure's text.
    static QString friendlyTemplatePublishError(const QString& failureText);

signals:
    void changed();
    void message(const QString& text);

private:
    TemplatePublishFormData initialForm(SqliteDb& db, const QString& path) const;

    Environment m_env;
    BuilderCloudJson m_json;
    std::unique_ptr<AccountPlanService> m_account;
    bool m_publishing = false;
};

/*
 * Takes an open database through one publish as a single coroutine that waits in turn for the
 * form, the sign-in, the package, the server's reply and the bind question. The package comes back
 * from the worker as a plain value holding the request body, the manifest and any failure; the
 * manifest is kept until the bind, which writes its fingerprints into app_meta. Failures between
 * the confirmed form and the end of the flow gather in one exception pointer and become one
 * message through a phrase table. The publisher may be destroyed during a wait, so its members are
 * used again only after a guard pointer has been checked.
 */
#include "application/templates/template_publisher.h"

#include "application/cloud/account_authentication_exception.h"
#include "application/cloud/cloud_sync_json.h"
#include "application/db/db_session_provider.h"
#include "application/templates/template_payload_builder.h"
#include "application/templates/template_publish_host.h"
#include "application/update/app_version_info.h"
#include "core/errors/app_exception.h"
#include "data/sqlite/cipher_work.h"
#include "data/sqlite/error_text.h"
#include "data/sqlite/sqlite_connection.h"
#include "data/sqlite/sqlite_db.h"

#include <qcoro/qcorofuture.h>

#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>

using Json = nlohmann::ordered_json;

namespace {

// What the worker makes of the file: the request body and the manifest
// the bind writes, or the failure.
struct PublishPackage {
    // The whole encoded request, so its size can be compared with the limit before anything is
    // sent.
    QByteArray body;
    Json manifest;
    // Null on success. The worker hands its exception over as a value, and the coroutine rethrows
    // it on its own side.
    std::exception_ptr failure;
};

// A missing row, a NULL and a blank value all come back as an empty string, so callers need only
// one test. The key becomes part of the SQL text, so it must be a fixed name without quotes, as in
// the calls from initialForm.
QString publisherAppMeta(SqliteConnection& connection, const char* key) {
    const SqlRows rows = connection.query(
        QStringLiteral("SELECT value FROM app_meta WHERE key='%1' LIMIT 1;").arg(QLatin1String(key)));
    if (rows.empty()) return {};
    const SqlValue& value = rows.front().value(QStringLiteral("value"));
    return value.isNull() ? QString() : value.toText().trimmed();
}

QString manifestText(const Json& manifest, const char* key) {
    return CloudSyncJson::textAt(manifest, key);
}

// Runs on a worker thread, so it takes a path and a form and touches neither the session nor the
// publisher. Whatever is thrown, by reading the file or by encoding, ends up in the failure member
// and does not leave the function.
PublishPackage buildPublishPackage(const QString& path, const TemplatePublishFormData& form) {
    PublishPackage out;
    try {
        Json package = TemplatePayloadBuilder::buildTemplatePayloadFromPath(path, form.mode, form.templateUid);
        Json body = Json::object();
        body["mode"] = form.mode.toStdString();
        body["publish_mode"] = form.publishMode.toStdString();
        body["template_uid"] = form.templateUid.toStdString();
        body["version"] = form.version.toStdString();
        body["name"] = form.name.toStdString();
        body["category"] = form.category.toStdString();
        body["description"] = form.description.toStdString();
        body["min_app_version"] = form.minAppVersion.toStdString();
        body["changelog"] = form.changelog.toStdString();
        for (const char* member : {"schema_json", "meta_json", "seed_json", "manifest_json"})
            body[member] = std::move(package[member]);
        body["checksum"] = "";
        out.body = QByteArray::fromStdString(body.dump());
        // Taken only after the body is encoded: moving the manifest out earlier would send a null
        // manifest_json.
        out.manifest = std::move(body["manifest_json"]);
    } catch (...) {
        out.failure = std::current_exception();
    }
    return out;
}

}  // namespace

CloudHttpLimits TemplatePublisher::defaultLimits() {
    using namespace std::chrono_literals;
    CloudHttpLimits limits = BuilderCloudJson::defaultLimits();
    // With the per-MiB share below, a package of 30 MiB gets 60 + 2 * 30 = 120 s.
    limits.responseHead = 60s;
    limits.responseHeadPerMiB = 2s;
    return limits;
}

// The request client is built from m_env, not from the moved-from argument. This relies on m_env
// being declared before m_json in the class.
TemplatePublisher::TemplatePublisher(Environment environment, QObject* parent)
    : QObject(parent), m_env(std::move(environment)), m_json(m_env.limits, m_env.requestClock) {
    // Without both stores there is no account service; a publish then stops after the form with
    // the message that asks for a cloud account.
    if (m_env.prefs && m_env.credentials)
        m_account = std::make_unique<AccountPlanService>(*m_env.prefs, *m_env.credentials, m_env.account);
}

TemplatePublisher::~TemplatePublisher() = default;

// "2.4.1+57" gives "2.4.1"; a version without "+" is returned whole.
QString TemplatePublisher::currentAppVersion() const {
    const QString product = m_env.productVersion ? m_env.productVersion() : AppVersionInfo::fromBuild().version;
    return product.section(QLatin1Char('+'), 0, 0).trimmed();
}

// The order of the three replacements matters. A dash is itself an allowed character, so "a - b"
// first becomes "a---b" and only the second step makes it "a-b". That step also leaves at most one
// dash at either end, which is all the last one removes. "Studio Nr. 1 (copy)!" becomes
// "studio-nr.-1-copy"; a text with no allowed character becomes empty.
QString TemplatePublisher::templateCodeOf(const QString& text) {
    static const QRegularExpression others(QStringLiteral("[^a-z0-9._-]+"));
    static const QRegularExpression dashes(QStringLiteral("-+"));
    static const QRegularExpression ends(QStringLiteral("^-|-$"));
    QString code = text.trimmed().toLower();
    code.replace(others, QStringLiteral("-"));
    code.replace(dashes, QStringLiteral("-"));
    code.replace(ends, QString());
    return code;
}

QString TemplatePublisher::defaultTemplateUid(const QString& path) {
    // Only the last extension is dropped: "Studio.v2.db" gives "studio.v2".
    const QString code = templateCodeOf(QFileInfo(path).completeBaseName());
    if (code.isEmpty()) return QStringLiteral("template-") + QString::number(QDateTime::currentMSecsSinceEpoch());
    return code;
}

// Only the last dot-separated part is counted up, with no carry into the part before it. "2.1"
// gives "2.2", while "1.0.0-beta" stays as it is because "0-beta" is not a number.
QString TemplatePublisher::bumpPatchVersion(const QString& version) {
    const QString text = version.trimmed();
    if (text.isEmpty()) return QStringLiteral("1.0.1");
    QStringList parts = text.split(QLatin1Char('.'));
    bool ok = false;
    const qint64 last = parts.last().toLongLong(&ok);
    if (!ok) return text;
    parts.last() = QString::number(last + 1);
    return parts.join(QLatin1Char('.'));
}

// All values are gathered and checked before the transaction opens, so an incomplete manifest
// throws without touching the database. The connection must not already be inside a transaction,
// since SQLite refuses a nested BEGIN.
void TemplatePublisher::bindDbToPublishedTemplate(const TemplatePublishFormData& form, const Json& manifest,
                                                  SqliteDb& db) {
    // The fallback serves only an absent or null member. A member that is present is used even
    // when blank, and the check below then refuses the bind.
    const auto orDefault = [&manifest](const char* key, const QString& fallback) {
        return manifest.is_object() && manifest.contains(key) && !manifest[key].is_null() ? manifestText(manifest, key)
                                                                                          : fallback;
    };
    // The publish time is in UTC, its milliseconds padded to six decimals: 30.123 s is written as
    // "30.123000Z".
    QList<QPair<QString, QString>> entries{
        {QStringLiteral("product_uid"), orDefault("product_uid", QStringLiteral("brelloquin_app"))},
        {QStringLiteral("template_uid"), form.templateUid},
        {QStringLiteral("template_family_uid"), orDefault("template_family_uid", form.templateUid)},
        {QStringLiteral("template_version"), form.version},
        {QStringLiteral("schema_fingerprint"), manifestText(manifest, "schema_fingerprint")},
        {QStringLiteral("meta_fingerprint"), manifestText(manifest, "meta_fingerprint")},
        {QStringLiteral("template_fingerprint"), manifestText(manifest, "template_fingerprint")},
        {QStringLiteral("template_published_at"),
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) +
             QStringLiteral("000Z")},
    };
    // The one fingerprint that may be missing, so it joins the list only when it has text and does
    // not trip the check below.
    const QString seed = manifestText(manifest, "seed_fingerprint").trimmed();
    if (!seed.isEmpty()) entries.append({QStringLiteral("seed_fingerprint"), seed});
    // Covers the form's template code and version as well as the manifest's fingerprints.
    for (const auto& [key, value] : entries)
        if (value.trimmed().isEmpty()) throw StateError(QStringLiteral("Published template manifest is incomplete."));

    SqliteConnection& connection = *db.connection();
    // IMMEDIATE takes the write lock at once, so a competing writer is met here and not after some
    // rows have been written.
    connection.execute(QStringLiteral("BEGIN IMMEDIATE;"));
    try {
        for (const auto& [key, value] : entries)
            connection.execute(QStringLiteral("INSERT INTO app_meta(key, value) VALUES(?, ?) "
                                              "ON CONFLICT(key) DO UPDATE SET value = excluded.value;"),
                               {key, value});
        // Otherwise the seed fingerprint of an earlier version would stay beside the new version's
        // identity.
        if (seed.isEmpty()) connection.execute(QStringLiteral("DELETE FROM app_meta WHERE key='seed_fingerprint';"));
        connection.execute(QStringLiteral("COMMIT;"));
    } catch (...) {
        // A failed COMMIT also comes here. It can leave the transaction open, and the next BEGIN
        // on this connection would then fail.
        try {
            connection.execute(QStringLiteral("ROLLBACK;"));
        } catch (...) {
            // The failure that stopped the bind is the one to report.
        }
        // The inner handler has ended by now, so this rethrows the bind's own failure, not that of
        // the rollback.
        throw;
    }
}

// Both sizes are rounded up to whole MiB. With a limit of 32 MiB, a body one byte over it reads as
// 33 against 32; rounding down would show 32 against 32.
QString TemplatePublisher::tooLargeText(qint64 bytes, qint64 limit) {
    constexpr qint64 kMiB = 1024 * 1024;
    const auto mib = [](qint64 n) { return QString::number((n + kMiB - 1) / kMiB); };
    return tr("The template is too large to publish (%1 MB); the catalog accepts at most %2 MB.")
        .arg(mib(bytes), mib(limit));
}

// Looks for known phrases anywhere in the text, ignoring case. Text that matches none, such as
// this class's own size message, is shown as it is.
QString TemplatePublisher::friendlyTemplatePublishError(const QString& failureText) {
    QString text = failureText.trimmed();
    // Drops the 11 characters of the prefix, which would otherwise be shown when no phrase
    // matches.
    if (text.startsWith(QLatin1String("Exception: "))) text = text.mid(11).trimmed();
    const QString lower = text.toLower();
    struct Rule {
        const char* phrase;
        QString message;
    };
    // The first match wins, so the broad words "forbidden" and "unauthorized" stand last:
    // "Forbidden: global publish requires admin role" gets the administrator message. The table is
    // built on each call, so the messages follow the language in force.
    const Rule rules[] = {
        {"invalid credentials", tr("Invalid username or password.")},
        {"global publish requires admin role", tr("Global publishing is available only to administrators.")},
        {"template already exists",
         tr("A template with this code already exists. Choose another code or new version mode.")},
        {"template not found", tr("Template not found. Check the template code or choose new template mode.")},
        {"template version already exists", tr("This template version is already published.")},
        {"template version must increase", tr("Template version must be higher than the previous one.")},
        {"template publish is allowed only for owner or admin",
         tr("Only the template owner or an administrator can publish a new version.")},
        {"base view_template required", tr("Publishing requires a Base view template.")},
        {"schema tables required", tr("The database has no structure to publish.")},
        {"schema_json, meta_json and manifest_json required",
         tr("Could not build template structure from the current database.")},
        {"invalid template_uid", tr("Template code may contain only Latin letters, digits, '.', '_' or '-'.")},
        {"version required", tr("Enter template version.")},
        {"name required", tr("Enter template name.")},
        {"checksum mismatch", tr("Template checksum mismatch. Publish again.")},
        {"forbidden", tr("Access to template publishing is forbidden.")},
        {"unauthorized", tr("Access to template publishing is forbidden.")},
    };
    for (const Rule& rule : rules)
        if (lower.contains(QLatin1String(rule.phrase))) return rule.message;
    return text.isEmpty() ? tr("Could not publish template.") : text;
}

TemplatePublishFormData TemplatePublisher::initialForm(SqliteDb& db, const QString& path) const {
    QString uid;
    QString version;
    QString title;
    try {
        uid = publisherAppMeta(*db.connection(), "template_uid");
        version = publisherAppMeta(*db.connection(), "template_version");
        title = publisherAppMeta(*db.connection(), "db_title");
    } catch (...) {
        // The three values are dropped together, so a read that fails halfway does not mix stored
        // values with defaults.
        uid.clear();
        version.clear();
        title.clear();
    }
    TemplatePublishFormData form;
    form.mode = QStringLiteral("new");
    form.publishMode = QStringLiteral("private");
    // The database's title is what the user named it; the file name is
    // made from it and may carry a number ("studio_1").
    const QString titleCode = templateCodeOf(title);
    // The stored template code comes first, then the title, then the file name. A title without a
    // single usable character yields an empty code and falls through to the file name.
    form.templateUid = !uid.isEmpty() ? uid : !titleCode.isEmpty() ? titleCode : defaultTemplateUid(path);
    form.name = title.isEmpty() ? QFileInfo(path).completeBaseName() : title;
    form.version = version.isEmpty() ? QStringLiteral("1.0.0") : version;
    form.minAppVersion = currentAppVersion();
    return form;
}

QCoro::Task<> TemplatePublisher::publishCurrentDbAsTemplate() {
    // Holding the session for the whole flow keeps its database alive across the waits, and makes
    // the package and the bind concern the same session even if another is opened meanwhile.
    const std::shared_ptr<const DbSession> session = m_env.sessions ? m_env.sessions->value() : nullptr;
    if (!session) {
        emit message(tr("Database is not open."));
        co_return;
    }
    if (!m_env.host) co_return;
    // Becomes null when the publisher is destroyed; it is checked after each wait, before a member
    // is used or a signal sent.
    QPointer<TemplatePublisher> self(this);
    // A copy of its own, because m_env goes away with the publisher while the host's question may
    // still be open.
    const std::shared_ptr<TemplatePublishHost> host = m_env.host;
    // Named before the wait: temporaries in the arguments of an awaited
    // call are not safe with the compiler in use.
    TemplatePublishFormData initial = initialForm(*session->db(), session->path());
    const std::optional<TemplatePublishFormData> form = co_await host->askPublishForm(std::move(initial));
    if (!self || !form) co_return;
    // Set only once the form is confirmed, so a cancelled form causes no change signal.
    m_publishing = true;
    emit changed();

    // Lives outside the try so that success and failure share the same ending below.
    std::exception_ptr failure;
    try {
        std::optional<QMap<QString, QString>> signIn;
        std::exception_ptr refused;
        try {
            if (m_account) signIn = co_await m_account->authenticatedSession();
        } catch (const AccountAuthenticationException&) {
            // Only the account's refusal is replaced by a known phrase; other sign-in failures go
            // to the outer handler with their own text.
            refused = std::current_exception();
        }
        // The account service's refusal carries no text; the user is told
        // through the table like the server's own refusal of the password.
        if (refused) throw AppException(QStringLiteral("invalid credentials"));
        if (!self) co_return;
        // Empty when there is no account service or when the service returns no session.
        if (!signIn)
            throw AppException(tr("Publishing needs a cloud account: fill in the server address, API key, e-mail and "
                                  "password under Cloud in Settings, then publish again."));

        // The package is read and encoded on a worker thread over a
        // connection of its own: the window stays live while a large seed
        // is encoded.
        const QString path = session->path();
        // The worker's lambda captures the path and this form by value, so it does not depend on
        // the coroutine's own variables.
        const TemplatePublishFormData chosen = *form;
        QFuture<PublishPackage> building =
            CipherWork::run([path, chosen] { return buildPublishPackage(path, chosen); });
        const PublishPackage package = co_await building;
        if (!self) co_return;
        // Puts a worker failure on the same path as a sign-in or request failure.
        if (package.failure) std::rethrow_exception(package.failure);
        // Measures the encoded body, form fields included; a body of exactly the limit still goes
        // out.
        if (package.body.size() > m_env.maxPackageBytes)
            throw AppException(tooLargeText(package.body.size(), m_env.maxPackageBytes));

        const QUrl url =
            BuilderCloudJson::apiUri(signIn->value(QStringLiteral("base")), QStringLiteral("templates/publish"));
        BuilderCloudJson::Headers headers = BuilderCloudJson::authHeaders(signIn->value(QStringLiteral("apiKey")),
                                                                          signIn->value(QStringLiteral("token")));
        const Json reply = co_await m_json.postEncoded(url, std::move(headers), package.body);
        if (!self) co_return;
        // The server's error text passes through the phrase table at the end: "template version
        // must increase" reaches the user as advice to choose a higher version.
        if (!CloudSyncJson::flagAt(reply, "ok")) {
            const QString error = CloudSyncJson::textAt(reply, "error");
            throw AppException(error.isEmpty() ? tr("Could not publish template.") : error);
        }
        // Tested before the chosen mode, because a publish asked for as global can be answered
        // with a draft.
        const bool isDraft = CloudSyncJson::textAt(reply, "status") == QLatin1String("draft");
        if (isDraft)
            emit message(tr("Template sent to the global catalog as draft."));
        else if (form->publishMode == QLatin1String("global"))
            emit message(tr("Template published to the global catalog."));
        else
            emit message(tr("Template published to the private catalog."));

        // The host gets a copy, since the confirmed form is still needed for the bind.
        TemplatePublishFormData asked = *form;
        const bool bind = co_await host->askBindPublishedTemplate(std::move(asked), isDraft);
        if (!self) co_return;
        if (bind) {
            // Caught here because the catalog already has the template: in the outer handler a
            // failed bind would be reported as a failed publish.
            try {
                bindDbToPublishedTemplate(*form, package.manifest, *session->db());
                emit message(tr("Database linked to the published template version."));
            } catch (...) {
                emit message(tr("Template was published, but the database link could not be updated: ") +
                             errorText(std::current_exception()));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // An exception can also arrive from a wait during which the publisher was destroyed, so the
    // guard is checked once more.
    if (!self) co_return;
    if (failure) emit message(friendlyTemplatePublishError(BuilderCloudJson::failureText(failure)));
    // Once the flag is set, the early returns are taken only when the publisher is gone, so a
    // living one always gets here and is not left marked as publishing.
    m_publishing = false;
    emit changed();
}

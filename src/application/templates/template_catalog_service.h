#pragma once

#include "application/cloud/cloud_api_preset.h"
#include "application/cloud/cloud_http_client.h"
#include "application/templates/template_catalog_detail.h"
#include "application/templates/template_catalog_item.h"
#include "application/templates/template_catalog_messages.h"
#include "application/templates/template_version_payload.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QLocale>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class CredentialStore;
class PreferenceStore;

// How a TemplateCatalogService talks to the cloud.
struct TemplateCatalogServiceOptions {
    // The catalog's endpoint of a vendor preset (the region documents, else
    // the built-in pair); never fails.
    using EndpointResolver = std::function<QCoro::Task<CloudApiEndpointConfig>(CloudApiPreset)>;

    static constexpr qint64 kVersionBodyCap = 64LL * 1024 * 1024;

    // 10 s to connect, 20 s for each later step.
    CloudHttpLimits limits{std::chrono::seconds(10), std::chrono::seconds(20), std::chrono::seconds(20),
                           std::chrono::seconds(20)};
    // The largest version package accepted.
    qint64 versionBodyCap = kVersionBodyCap;
    // cloudApiEndpointForPreset when empty.
    EndpointResolver endpointForPreset;
    // The device's locale, which picks the default preset when none is
    // stored; QLocale::system() when none.
    std::optional<QLocale> deviceLocale;
    // The old key of the RU server that is replaced by the preset's key; the
    // build's when none.
    std::optional<QString> legacyRuApiKey;
};

// The client of the cloud service's template catalog: lists the templates,
// lists the published versions of one, downloads one version's package and
// deletes a template.
//
// Reading needs only the API address and key (cloud_api_url and the
// credential cloud_api_key); when an account is stored (cloud_email and the
// credential cloud_pass) every read signs in first and reads as that
// account, or with the key alone when the sign-in fails. Deleting always
// signs in. Nothing is kept between calls: every call reads the settings
// afresh, completes missing vendor defaults (and stores them, even when the
// request that follows fails) and signs in anew.
//
// Replies decide by their members, never by the HTTP status: an answer
// holding `error` or a failing status reads as an empty list, a detail
// without versions or a payload of empty objects. A body that is not JSON is
// a FormatException. Listing falls back to the public EU and RU servers when
// the configured one cannot be reached or times out; the other calls use the
// configured server only. The uid and the version travel as one
// percent-encoded path segment each.
//
// Failures are exceptions whose message the caller shows: the messages'
// texts, a server's `error` from sign-in or delete, and the transport's own
// failures (a step over its limit reads messages.serverTimeout()). A call
// keeps what it needs alive itself; the two stores must outlive it.
class TemplateCatalogService {
public:
    using Messages = std::shared_ptr<const TemplateCatalogMessages>;

    using Options = TemplateCatalogServiceOptions;

    TemplateCatalogService(PreferenceStore& prefs, CredentialStore& credentials, Options options = Options());

    // The catalog's templates, filtered by the trimmed category and search
    // text (each sent only when non-empty), in the server's order.
    QCoro::Task<QList<TemplateCatalogItem>> fetchTemplates(std::optional<QString> category, Messages messages,
                                                           QString query);
    // The template with its published versions, the first the latest.
    QCoro::Task<TemplateCatalogDetail> fetchVersions(QString templateUid, Messages messages);
    // One version's package.
    QCoro::Task<TemplateVersionPayload> fetchVersionPayload(QString templateUid, QString version, Messages messages);
    // Deletes the template as the stored account.
    QCoro::Task<> deleteTemplate(QString templateUid, Messages messages);
    // Whether an account e-mail (trimmed) and password are both stored;
    // nothing is sent.
    QCoro::Task<bool> hasStoredAccountCredentials();

private:
    struct State;
    using StatePtr = std::shared_ptr<const State>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // The stored address (normalised, possibly empty) and key (trimmed,
    // possibly empty).
    struct StoredCloudApiPrefs {
        QString apiUrl;
        QString apiKey;
    };
    struct AuthCfg {
        QString baseUrl;
        QString apiKey;
        QString token;
    };
    struct ReadAccessCfg {
        QString baseUrl;
        Headers headers;
    };

    static QCoro::Task<StoredCloudApiPrefs> _ensureCloudApiPrefs(StatePtr state);
    static QCoro::Task<AuthCfg> _auth(StatePtr state, Messages messages);
    static QCoro::Task<ReadAccessCfg> _readAccess(StatePtr state, Messages messages);
    // Appends the public EU and RU servers not yet among the candidates;
    // whether any was added.
    static QCoro::Task<bool> _withPublicFallbacks(StatePtr state, QList<ReadAccessCfg>* candidates);
    static bool _isReadFallbackError(std::exception_ptr error, const TemplateCatalogMessages& messages);
    static QCoro::Task<nlohmann::ordered_json> _getJson(StatePtr state, QUrl url, Headers headers,
                                                        Messages messages, qint64 bodyCap);
    static QCoro::Task<nlohmann::ordered_json> _postJson(StatePtr state, QUrl url, Headers headers,
                                                         nlohmann::ordered_json body, Messages messages);
    static QCoro::Task<nlohmann::ordered_json> _send(StatePtr state, CloudHttpRequest request, Messages messages,
                                                     qint64 bodyCap);

    StatePtr m_state;
};

#include "application/templates/template_catalog_service.h"

#include "application/cloud/credential_store.h"
#include "core/errors/app_exception.h"
#include "core/prefs/preference_store.h"

struct TemplateCatalogService::State {
    PreferenceStore& prefs;
    CredentialStore& credentials;
    Options options;
};

TemplateCatalogService::TemplateCatalogService(PreferenceStore& prefs, CredentialStore& credentials, Options options)
    : m_state(std::make_shared<const State>(State{prefs, credentials, std::move(options)})) {}

QCoro::Task<QList<TemplateCatalogItem>> TemplateCatalogService::fetchTemplates(std::optional<QString>, Messages,
                                                                               QString) {
    throw StateError(QStringLiteral("The template catalog is not available yet"));
    co_return {};
}

QCoro::Task<TemplateCatalogDetail> TemplateCatalogService::fetchVersions(QString, Messages) {
    throw StateError(QStringLiteral("The template catalog is not available yet"));
    co_return {};
}

QCoro::Task<TemplateVersionPayload> TemplateCatalogService::fetchVersionPayload(QString, QString, Messages) {
    throw StateError(QStringLiteral("The template catalog is not available yet"));
    co_return {};
}

QCoro::Task<> TemplateCatalogService::deleteTemplate(QString, Messages) {
    throw StateError(QStringLiteral("The template catalog is not available yet"));
    co_return;
}

QCoro::Task<bool> TemplateCatalogService::hasStoredAccountCredentials() { co_return false; }

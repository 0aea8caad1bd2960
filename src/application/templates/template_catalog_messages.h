#pragma once

#include <QString>

// The texts the template catalog client puts into its failures. This base
// gives plain English; screens pass LocalizedTemplateCatalogMessages, which
// answers in the user's language.
class TemplateCatalogMessages {
public:
    virtual ~TemplateCatalogMessages() = default;

    // A request step took longer than its limit.
    virtual QString serverTimeout() const { return QStringLiteral("Server response timeout"); }
    // The sign-in reply has neither a token nor an error.
    virtual QString loginFailed() const { return QStringLiteral("Login failed"); }
    // Signing in without address, key, e-mail or password.
    virtual QString cloudAccountRequired() const { return QStringLiteral("Fill cloud account settings."); }
    // Reading without address or key.
    virtual QString cloudUrlAndKeyRequired() const { return QStringLiteral("Fill cloud URL and API key."); }
    // The delete reply is not ok and names no error.
    virtual QString templateDeleteFailed() const { return QStringLiteral("Template delete failed"); }
};

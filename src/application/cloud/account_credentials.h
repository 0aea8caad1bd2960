#pragma once

#include <QString>

// One way of signing in to a cloud account, made fresh for every call of the
// account service. Either `password` or `token` is set, never both.
struct AccountCredentials {
    QString base;      // API base without a trailing "/"
    QString apiKey;    // sent as X-API-KEY
    QString email;     // trimmed, lower-case
    QString password;  // sent as it was stored
    QString token;
    QString region;  // "eu", "ru" or empty

    // The account on its server: base and e-mail.
    QString scope() const;
    // The account and the way of signing in: base, e-mail, API key, password
    // and token. A call's result is used only while the settings still give
    // this text.
    QString requestScope() const;
};

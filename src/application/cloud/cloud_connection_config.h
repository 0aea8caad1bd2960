#pragma once

#include <QString>
#include <QUrl>

// What a cloud client needs to reach the API of one account: the base
// address, the API key, the account e-mail and its password.
struct CloudConnectionConfig {
    QString url;
    QString apiKey;
    QString email;
    QString pass;

    // The key a sign-in is cached under: any change of the four settings
    // makes another key.
    QString signInKey() const;

    // Trims, removes every run of whitespace, puts "https://" in front of an
    // address without "http://" or "https://" and drops every trailing "/".
    // An empty text stays empty.
    static QString normalizeBaseUrl(const QString& text);
    // The base + "/" + the path without one leading "/".
    static QUrl apiUri(const QString& base, const QString& path);
};

/*
 * Turns typed-in connection settings into a sign-in cache key and request addresses. apiUri
 * normalizes the base itself, so it takes raw text.
 */
#include "application/cloud/cloud_connection_config.h"

#include <QRegularExpression>

// The password goes in untrimmed because its outer spaces count; spaces around the other three
// leave the key unchanged.
QString CloudConnectionConfig::signInKey() const {
    return url.trimmed() + QLatin1Char('|') + apiKey.trimmed() + QLatin1Char('|') + email.trimmed() + QLatin1Char('|') +
           pass;
}

QString CloudConnectionConfig::normalizeBaseUrl(const QString& text) {
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QString out = text.trimmed();
    out.remove(whitespace);
    if (out.isEmpty()) return out;
    if (!out.startsWith(QLatin1String("http://")) && !out.startsWith(QLatin1String("https://")))
        out.prepend(QStringLiteral("https://"));
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

QUrl CloudConnectionConfig::apiUri(const QString& base, const QString& path) {
    const QString tail = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    return QUrl(normalizeBaseUrl(base) + QLatin1Char('/') + tail);
}

/*
 * Builds the support mail link from values passed in by the caller, with the address as the path
 * and the subject and body as the query.
 */
#include "application/update/app_support_mail.h"

#include "build_config.h"

namespace {

QString orDash(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("—") : trimmed;
}

}  // namespace

QUrl appSupportMailUrl(const QString& address, const QString& subject, const QString& version, const QString& build,
                       const std::optional<QString>& installId, const QString& noInstallId) {
    // A missing and a blank install id both become empty here, so one test below covers the two
    // cases.
    const QString id = installId ? installId->trimmed() : QString();
    const QString body = QStringLiteral("Version: ") + orDash(version) + QLatin1Char('\n') + QStringLiteral("Build: ") +
                         orDash(build) + QLatin1Char('\n') + QStringLiteral("Install ID: ") +
                         (id.isEmpty() ? noInstallId : id) + QLatin1Char('\n');
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // A subject "a+b & c" goes into the query as "a%2Bb%20%26%20c", so its "&" cannot be taken for
    // the start of the body parameter.
    url.setPath(address);
    // Encoded in full, so "+", "&" and line breaks survive every mail client.
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                     QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)),
                 QUrl::StrictMode);
    return url;
}

QString appSupportEmail() { return QString::fromLatin1(build_config::kSupportEmail); }

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The mailto: link of a support request to `address`: the subject and a
// body of three lines, each ended by a line break: "Version: ", "Build: "
// and "Install ID: " with the given texts (trimmed; "—" for a blank version
// or build; `noInstallId` for a missing or blank install id).
QUrl appSupportMailUrl(const QString& address, const QString& subject, const QString& version, const QString& build,
                       const std::optional<QString>& installId, const QString& noInstallId);

// The support address of this build.
QString appSupportEmail();

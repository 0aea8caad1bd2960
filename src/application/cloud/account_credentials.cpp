/*
 * Joins account fields into newline-separated texts, so two accounts can be compared as plain
 * strings.
 */
#include "application/cloud/account_credentials.h"

#include <QStringList>

QString AccountCredentials::scope() const { return base + QLatin1Char('\n') + email; }

QString AccountCredentials::requestScope() const {
    return QStringList{base, email, apiKey, password, token}.join(QLatin1Char('\n'));
}

#pragma once

#include "core/errors/app_exception.h"

// The account server refused the credentials (401 or 403, or a sign-in that
// gave no token). It carries no message: callers tell it apart by its type.
class AccountAuthenticationException : public AppException {
public:
    AccountAuthenticationException() : AppException(QString()) {}
    QString toString() const override { return QStringLiteral("AccountAuthenticationException"); }
};

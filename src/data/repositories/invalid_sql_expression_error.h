#pragma once

#include "core/errors/app_exception.h"

#include <QString>

// A computed value that is not one read-only expression over a row of the
// table: "Invalid SQL expression: " and the database's (or the check's)
// reason, which callers may show in another language.
class InvalidSqlExpressionError : public AppException {
public:
    explicit InvalidSqlExpressionError(QString reason)
        : AppException(QStringLiteral("Invalid SQL expression: ") + reason), m_reason(std::move(reason)) {}
    const QString& reason() const { return m_reason; }
    QString toString() const override { return message(); }

private:
    QString m_reason;
};

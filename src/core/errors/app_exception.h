#pragma once

#include <QString>

#include <exception>

// The failures of the system. Every error carries a user-readable message;
// toString() gives the conventional text form ("Bad state: ...") that the
// pages strip before showing an error.
class AppException : public std::exception {
public:
    explicit AppException(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }
    virtual QString toString() const { return QStringLiteral("Exception: ") + m_message; }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An operation called in a state that does not allow it ("DB file not found: ...").
class StateError : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("Bad state: ") + message(); }
};

// Bad input to a function (an invalid name, a wrong argument count, ...).
class ArgumentError : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("Invalid argument(s): ") + message(); }
};

// Text that does not have the expected form.
class FormatException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("FormatException: ") + message(); }
};

// An operation that did not finish in its time limit.
class TimeoutException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("TimeoutException: ") + message(); }
};

// A failed HTTP exchange; the message usually names the address.
class HttpException : public AppException {
public:
    using AppException::AppException;
    QString toString() const override { return QStringLiteral("HttpException: ") + message(); }
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <concepts>
#include <cstdint>
#include <optional>
#include <variant>

// One SQL value as bound to a statement or read from a result: null, a 64-bit
// integer, a real, text or a blob. Booleans are stored as the integers 1 and 0.
class SqlValue {
public:
    enum class Type { Null, Integer, Real, Text, Blob };

    SqlValue() = default;
    SqlValue(std::nullptr_t) {}
    template <typename T>
    requires std::integral<T> SqlValue(T v) : m_value(static_cast<qint64>(std::same_as<T, bool> ? (v ? 1 : 0) : v)) {}
    SqlValue(double v) : m_value(v) {}
    SqlValue(QString v) : m_value(std::move(v)) {}
    SqlValue(const char* v) : m_value(QString::fromUtf8(v)) {}
    SqlValue(QByteArray v) : m_value(std::move(v)) {}
    template <typename T>
    SqlValue(const std::optional<T>& v) {
        if (v) *this = SqlValue(*v);
    }

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isInteger() const { return type() == Type::Integer; }
    bool isReal() const { return type() == Type::Real; }
    bool isText() const { return type() == Type::Text; }
    bool isBlob() const { return type() == Type::Blob; }

    // Exact accessors: the value when it has this type, else none.
    std::optional<qint64> asInteger() const;
    std::optional<double> asReal() const;
    std::optional<QString> asText() const;
    std::optional<QByteArray> asBlob() const;
    // The text itself when the value is text (no copy), else null.
    const QString* textIf() const { return std::get_if<QString>(&m_value); }

    // Lenient conversions: an integer or a real as a number, a number in a
    // text as that number; none when the value cannot be read as one.
    std::optional<qint64> toInteger() const;
    std::optional<double> toReal() const;
    // Text form: text unchanged, numbers in their shortest decimal form, a
    // blob as UTF-8, null as the empty text.
    QString toText() const;

    QVariant toVariant() const;
    static SqlValue fromVariant(const QVariant& v);

    bool operator==(const SqlValue& other) const = default;

private:
    std::variant<std::monostate, qint64, double, QString, QByteArray> m_value;
};

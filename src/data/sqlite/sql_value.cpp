/*
 * Reads one SQL value back out, either strictly or by conversion, and carries it to and from
 * QVariant. The strict accessors answer only for the alternative actually held, while the
 * conversions switch on type(). That is the variant's index cast to the enum, so the enum and the
 * variant's alternatives must keep the same order, or std::get throws.
 */
#include "data/sqlite/sql_value.h"

#include <QLocale>

#include <cmath>

std::optional<qint64> SqlValue::asInteger() const {
    if (auto p = std::get_if<qint64>(&m_value)) return *p;
    return std::nullopt;
}

std::optional<double> SqlValue::asReal() const {
    if (auto p = std::get_if<double>(&m_value)) return *p;
    return std::nullopt;
}

std::optional<QString> SqlValue::asText() const {
    if (auto p = std::get_if<QString>(&m_value)) return *p;
    return std::nullopt;
}

std::optional<QByteArray> SqlValue::asBlob() const {
    if (auto p = std::get_if<QByteArray>(&m_value)) return *p;
    return std::nullopt;
}

std::optional<qint64> SqlValue::toInteger() const {
    switch (type()) {
    case Type::Integer: return std::get<qint64>(m_value);
    case Type::Real: {
        const double d = std::get<double>(m_value);
        // The upper bound is 2^63 itself, excluded with >= because the largest qint64 has no exact
        // double; -2^63 is exact and allowed. Casting NaN or anything outside this range would be
        // undefined behaviour.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        // The cast drops the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<qint64>(d);
    }
    case Type::Text: {
        bool ok = false;
        const QString t = std::get<QString>(m_value).trimmed();
        // Only whole decimal numbers parse: " 42 " gives 42, but "4.0" and "1e3" give none here,
        // though toReal() reads both.
        const qint64 v = t.toLongLong(&ok);
        if (ok) return v;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

std::optional<double> SqlValue::toReal() const {
    switch (type()) {
    // Beyond 2^53 neighbouring integers can share a double: 9007199254740993 becomes
    // 9007199254740992.
    case Type::Integer: return static_cast<double>(std::get<qint64>(m_value));
    case Type::Real: return std::get<double>(m_value);
    case Type::Text: {
        bool ok = false;
        const double v = std::get<QString>(m_value).trimmed().toDouble(&ok);
        if (ok) return v;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

QString SqlValue::toText() const {
    switch (type()) {
    case Type::Null: return {};
    case Type::Integer: return QString::number(std::get<qint64>(m_value));
    case Type::Real: return QString::number(std::get<double>(m_value), 'g', QLocale::FloatingPointShortest);
    case Type::Text: return std::get<QString>(m_value);
    // Bytes that are not valid UTF-8 become replacement characters, so the blob cannot be rebuilt
    // from this text.
    case Type::Blob: return QString::fromUtf8(std::get<QByteArray>(m_value));
    }
    return {};
}

QVariant SqlValue::toVariant() const {
    switch (type()) {
    case Type::Null: return {};
    case Type::Integer: return QVariant::fromValue(std::get<qint64>(m_value));
    case Type::Real: return std::get<double>(m_value);
    case Type::Text: return std::get<QString>(m_value);
    case Type::Blob: return std::get<QByteArray>(m_value);
    }
    return {};
}

SqlValue SqlValue::fromVariant(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return {};
    switch (v.metaType().id()) {
    case QMetaType::Bool: return SqlValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char: return SqlValue(v.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong: return SqlValue(static_cast<qint64>(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return SqlValue(v.toDouble());
    case QMetaType::QByteArray: return SqlValue(v.toByteArray());
    // Types without a case of their own are kept as the text QVariant makes of them.
    default: return SqlValue(v.toString());
    }
}

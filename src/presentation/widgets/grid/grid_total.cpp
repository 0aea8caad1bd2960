#include "presentation/widgets/grid/grid_total.h"

#include "core/utils/real_text.h"

#include <QLocale>

#include <cmath>

std::optional<GridTotal::Number> GridTotal::parse(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Integer:
        return Number{true, *value.asInteger(), 0.0};
    case SqlValue::Type::Real: {
        const double real = *value.asReal();
        if (!std::isfinite(real)) return std::nullopt;
        return Number{false, 0, real};
    }
    case SqlValue::Type::Text: {
        const QString text = *value.asText();
        QString cleaned;
        cleaned.reserve(text.size());
        for (const QChar c : text) {
            if (c.isSpace()) continue;
            cleaned += c == QLatin1Char(',') ? QLatin1Char('.') : c;
        }
        if (cleaned.isEmpty()) return std::nullopt;
        bool ok = false;
        const qint64 integer = cleaned.toLongLong(&ok);
        if (ok) return Number{true, integer, 0.0};
        const double real = QLocale::c().toDouble(cleaned, &ok);
        if (!ok || !std::isfinite(real)) return std::nullopt;
        return Number{false, 0, real};
    }
    default:
        return std::nullopt;
    }
}

void GridTotal::add(const Number& number) {
    if (m_sum.isInteger && number.isInteger) {
        qint64 result = 0;
        if (!__builtin_add_overflow(m_sum.integer, number.integer, &result)) {
            m_sum.integer = result;
            return;
        }
    }
    const double sum = m_sum.toDouble() + number.toDouble();
    m_sum = Number{false, 0, sum};
}

void GridTotal::subtract(const Number& number) {
    if (m_sum.isInteger && number.isInteger) {
        qint64 result = 0;
        if (!__builtin_sub_overflow(m_sum.integer, number.integer, &result)) {
            m_sum.integer = result;
            return;
        }
    }
    const double sum = m_sum.toDouble() - number.toDouble();
    m_sum = Number{false, 0, sum};
}

void GridTotal::add(const SqlValue& value) {
    if (const auto number = parse(value)) add(*number);
}

void GridTotal::subtract(const SqlValue& value) {
    if (const auto number = parse(value)) subtract(*number);
}

QString GridTotal::text() const {
    return m_sum.isInteger ? QString::number(m_sum.integer) : shortestRealText(m_sum.real);
}

QVariant GridTotal::toVariant() const {
    return m_sum.isInteger ? QVariant::fromValue(m_sum.integer) : QVariant(m_sum.real);
}

bool GridTotal::operator==(const GridTotal& other) const {
    if (m_sum.isInteger != other.m_sum.isInteger) return false;
    return m_sum.isInteger ? m_sum.integer == other.m_sum.integer : m_sum.real == other.m_sum.real;
}

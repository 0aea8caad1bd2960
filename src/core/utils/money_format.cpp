#include "core/utils/money_format.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <limits>
#include <variant>

namespace {

// A number read from a value: integers kept exact, everything else as double.
using Number = std::variant<qint64, double>;

std::optional<Number> numberFromText(const QString& text) {
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?")));
    QString plain = text;
    plain.remove(QLatin1Char(' ')).replace(QLatin1Char(','), QLatin1Char('.'));
    plain = plain.trimmed();
    if (!decimal.match(plain).hasMatch()) return std::nullopt;
    bool ok = false;
    if (const qint64 integer = plain.toLongLong(&ok); ok) return integer;
    const double real = plain.toDouble(&ok);
    // An exponent too large for a double reads as infinity, which is no number.
    return ok ? std::optional<Number>(real) : std::nullopt;
}

std::optional<Number> numberFromValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::UInt:
    case QMetaType::UShort: return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (value.toULongLong() <= qulonglong(std::numeric_limits<qint64>::max())) return value.toLongLong();
        return value.toDouble();
    case QMetaType::Double:
    case QMetaType::Float: return value.toDouble();
    case QMetaType::QString: return numberFromText(value.toString());
    default: return std::nullopt;
    }
}

QString formatInteger(qint64 value, const QLocale& locale) { return locale.toString(value); }

// Up to three fraction digits, trailing zeros and a bare decimal point
// dropped; a value that rounds to zero shows no sign.
QString formatReal(double value, const QLocale& locale, int fractionDigits) {
    // The double nearest 0.0005 lies above it, so exactly the values under
    // it print as zero with three digits (and under 0.5 with none).
    const double zeroBelow = fractionDigits == 0 ? 0.5 : 0.0005;
    if (std::abs(value) < zeroBelow) value = 0.0;
    QString text = locale.toString(value, 'f', fractionDigits);
    if (fractionDigits == 0) return text;
    const QString point = locale.decimalPoint();
    const qsizetype pointAt = text.lastIndexOf(point);
    if (pointAt < 0) return text;
    const QChar zero = locale.zeroDigit().at(0);
    qsizetype end = text.size();
    while (end > pointAt + point.size() && text.at(end - 1) == zero) --end;
    if (end == pointAt + point.size()) end = pointAt;
    text.truncate(end);
    return text;
}

QString valueText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

QString formatNumber(const QVariant& value, const QLocale& locale, bool roundToInteger) {
    const auto number = numberFromValue(value);
    if (!number) return valueText(value);
    if (const auto* integer = std::get_if<qint64>(&*number)) return formatInteger(*integer, locale);
    const double real = std::get<double>(*number);
    if (!std::isfinite(real)) return valueText(value);
    // std::round rounds halves away from zero.
    return roundToInteger ? formatReal(std::round(real), locale, 0) : formatReal(real, locale, 3);
}

}  // namespace

QString stripMoney(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.isSpace()) continue;
        result += c == QLatin1Char(',') ? QLatin1Char('.') : c;
    }
    return result;
}

QLocale moneyLocale(const QString& tag) {
    const QString trimmed = tag.trimmed();
    if (trimmed.isEmpty()) return QLocale(QLocale::English);
    const QLocale locale(trimmed);
    return locale.language() == QLocale::C ? QLocale(QLocale::English) : locale;
}

QString formatIntSep(const QVariant& value, const QLocale& locale) { return formatNumber(value, locale, true); }

QString formatMoney(const QVariant& value, const QLocale& locale) { return formatNumber(value, locale, false); }

QString formatIntSep(const QVariant& value, const QString& locale) {
    return formatNumber(value, moneyLocale(locale), true);
}

QString formatMoney(const QVariant& value, const QString& locale) {
    return formatNumber(value, moneyLocale(locale), false);
}

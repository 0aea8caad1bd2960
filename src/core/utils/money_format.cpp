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
    static const QRegularExpression decimal(QRegularExpression::anchoredPattern(
        QStringLiteral("[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?")));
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
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        if (value.toULongLong() <= qulonglong(std::numeric_limits<qint64>::max())) return value.toLongLong();
        return value.toDouble();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString:
        return numberFromText(value.toString());
    default:
        return std::nullopt;
    }
}

QLocale localeFor(const QString& tag) {
    const QLocale locale(tag.trimmed());
    if (tag.trimmed().isEmpty() || locale.language() == QLocale::C) return QLocale(QLocale::English);
    return locale;
}

QString formatInteger(qint64 value, const QLocale& locale) { return locale.toString(value); }

// Up to three fraction digits, trailing zeros and a bare decimal point
// dropped; a value that rounds to zero shows no sign.
QString formatReal(double value, const QLocale& locale, int fractionDigits) {
    if (QString::number(value, 'f', fractionDigits).toDouble() == 0.0) value = 0.0;
    QString text = locale.toString(value, 'f', fractionDigits);
    if (fractionDigits == 0) return text;
    const QString point = locale.decimalPoint();
    const qsizetype pointAt = text.lastIndexOf(point);
    if (pointAt < 0) return text;
    qsizetype end = text.size();
    while (end > pointAt + point.size() && text.at(end - 1) == locale.zeroDigit().at(0)) --end;
    if (end == pointAt + point.size()) end = pointAt;
    return text.left(end);
}

QString valueText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

QString formatNumber(const QVariant& value, const QString& localeTag, bool roundToInteger) {
    const auto number = numberFromValue(value);
    if (!number) return valueText(value);
    const QLocale locale = localeFor(localeTag);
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

QString formatIntSep(const QVariant& value, const QString& locale) { return formatNumber(value, locale, true); }

QString formatMoney(const QVariant& value, const QString& locale) { return formatNumber(value, locale, false); }

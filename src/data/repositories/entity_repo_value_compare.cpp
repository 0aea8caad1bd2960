#include "data/repositories/entity_repo_value_compare.h"

#include <cmath>
#include <limits>
#include <variant>

namespace {

// Equal to nothing, not even another blob of the same bytes.
struct Blob {
    bool operator==(const Blob&) const { return false; }
};
using Normal = std::variant<std::monostate, qint64, double, QString, Blob>;

// A real without a fractional part reads as that integer when it fits.
Normal fromReal(double d) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (std::isfinite(d) && d == std::trunc(d) && d >= -kLimit && d < kLimit) return static_cast<qint64>(d);
    return d;
}

std::optional<qint64> parseInteger(const QString& text) {
    QStringView t = QStringView(text).trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t.front() == QLatin1Char('+') || t.front() == QLatin1Char('-'))) {
        negative = t.front() == QLatin1Char('-');
        t = t.mid(1);
    }
    if (t.isEmpty()) return std::nullopt;
    int base = 10;
    if (t.size() > 2 && t.at(0) == QLatin1Char('0') && (t.at(1) == QLatin1Char('x') || t.at(1) == QLatin1Char('X'))) {
        base = 16;
        t = t.mid(2);
    }
    for (QChar c : t) {
        const char16_t u = c.unicode();
        const bool decimal = u >= u'0' && u <= u'9';
        const bool hex = decimal || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        const bool digit = base == 16 ? hex : decimal;
        if (!digit) return std::nullopt;
    }
    bool ok = false;
    const quint64 magnitude = t.toULongLong(&ok, base);
    if (!ok) return std::nullopt;
    constexpr quint64 kMaxPositive = static_cast<quint64>(std::numeric_limits<qint64>::max());
    if (negative) {
        if (magnitude > kMaxPositive + 1) return std::nullopt;
        return magnitude == kMaxPositive + 1 ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<qint64>(magnitude);
}

Normal normalize(const SqlValue& v) {
    switch (v.type()) {
    case SqlValue::Type::Null: return std::monostate{};
    case SqlValue::Type::Integer: return *v.asInteger();
    case SqlValue::Type::Real: return fromReal(*v.asReal());
    case SqlValue::Type::Text: {
        const QString text = *v.asText();
        if (auto n = parseInteger(text)) return *n;
        bool ok = false;
        const double d = text.trimmed().toDouble(&ok);
        // Texts naming infinities or NaN stay texts: only finite numbers
        // read as numbers.
        if (ok && std::isfinite(d)) return fromReal(d);
        return text;
    }
    case SqlValue::Type::Blob: return Blob{};
    }
    return Blob{};
}

}  // namespace

bool EntityRepoValueCompare::sameFieldValue(const SqlValue& stored, const SqlValue& next) {
    // Two texts are the same only as texts: "007" and "7" read as the same
    // number but are different values of a text field.
    if (stored.isText() && next.isText()) return *stored.asText() == *next.asText();
    // Null reads as nothing else, so a text beside it need not be parsed.
    if (stored.isNull() || next.isNull()) return stored.isNull() && next.isNull();
    const Normal a = normalize(stored);
    const Normal b = normalize(next);
    if (std::holds_alternative<Blob>(a) || std::holds_alternative<Blob>(b)) return false;
    // A real NaN never equals anything, so it always counts as a change.
    return a == b;
}

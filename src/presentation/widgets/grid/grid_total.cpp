#include "presentation/widgets/grid/grid_total.h"

#include "core/utils/real_text.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr std::array<qint64, GridTotal::kMaxDecimals + 1> kPowers = {
    1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000, 1'000'000'000};

// Brings a scaled sum from `from` decimals to `to` (more) decimals; false
// when it would leave the 128-bit range.
bool rescale(__int128& scaled, int from, int to) {
    for (int i = from; i < to; ++i) {
        // A failed step leaves `scaled` with a wrapped value, so callers pass copies and store
        // them only on success.
        if (__builtin_mul_overflow(scaled, static_cast<__int128>(10), &scaled)) return false;
    }
    return true;
}

// The positional text of `scaled` divided by ten to `scale`: at least one
// decimal, trailing zeros dropped.
QString decimalText(__int128 scaled, int scale) {
    // For a negative value one is added before the negation and again after it, because negating
    // the lowest 128-bit value directly would overflow.
    const bool negative = scaled < 0;
    // Digits of the magnitude, least significant first.
    unsigned __int128 magnitude =
        negative ? static_cast<unsigned __int128>(-(scaled + 1)) + 1u : static_cast<unsigned __int128>(scaled);
    // A 128-bit magnitude has at most 39 digits, and the zero padding below stops at scale + 1
    // digits.
    char digits[48];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(magnitude % 10u));
        magnitude /= 10u;
    } while (magnitude != 0u);
    while (count <= scale) digits[count++] = '0';
    // Scaled 1250 at scale 3 drops its last zero and gives "1.25"; 2000 at scale 3 keeps one
    // decimal, "2.0"; 5 at scale 2 was padded above and gives "0.05".
    int last = 0;  // the lowest decimal kept
    while (last < scale - 1 && digits[last] == '0') ++last;
    QString text;
    text.reserve(count + 2);
    if (negative) text += QLatin1Char('-');
    for (int i = count - 1; i >= scale; --i) text += QLatin1Char(digits[i]);
    text += QLatin1Char('.');
    if (scale == 0) {
        text += QLatin1Char('0');
    } else {
        for (int i = scale - 1; i >= last; --i) text += QLatin1Char(digits[i]);
    }
    return text;
}

}  // namespace

GridTotal::Number GridTotal::real(double value) {
    Number number{false, 0, value, -1, 0};
    // The fewest decimals are tried first: 0.25 fails as 0 / 1 and as 2 / 10 and matches as 25 /
    // 100. A value that matches nowhere keeps decimals at -1, which sends it to the floating-point
    // rest.
    for (int decimals = 0; decimals <= kMaxDecimals; ++decimals) {
        const double power = static_cast<double>(kPowers[decimals]);
        const double scaled = std::nearbyint(value * power);
        // The limit lies just below 2^63, about 9.22e18, so the cast to qint64 stays in range.
        // Higher powers only make the number larger, so the search ends here.
        if (std::fabs(scaled) >= 9.0e18) break;
        // The decimal scaled / 10^decimals reads back as the value.
        if (scaled / power == value) {
            number.decimals = decimals;
            number.scaled = static_cast<qint64>(scaled);
            break;
        }
    }
    return number;
}

std::optional<GridTotal::Number> GridTotal::parse(const SqlValue& value) {
    switch (value.type()) {
    case SqlValue::Type::Integer: return Number{true, *value.asInteger(), 0.0, 0, 0};
    case SqlValue::Type::Real: {
        const double real = *value.asReal();
        if (!std::isfinite(real)) return std::nullopt;
        return GridTotal::real(real);
    }
    case SqlValue::Type::Text: {
        const QString text = *value.asText();
        QString cleaned;
        cleaned.reserve(text.size());
        // "1 234,5" becomes "1234.5"; "1,234" counts as 1.234, not as a thousands group.
        for (const QChar c : text) {
            if (c.isSpace()) continue;
            cleaned += c == QLatin1Char(',') ? QLatin1Char('.') : c;
        }
        if (cleaned.isEmpty()) return std::nullopt;
        bool ok = false;
        // Integers come first so that long ones keep all their digits; one beyond 64 bits fails
        // here and is read as a floating-point number below.
        const qint64 integer = cleaned.toLongLong(&ok);
        if (ok) return Number{true, integer, 0.0, 0, 0};
        const double real = QLocale::c().toDouble(cleaned, &ok);
        if (!ok || !std::isfinite(real)) return std::nullopt;
        return GridTotal::real(real);
    }
    default: return std::nullopt;
    }
}

// The switch to floating point is one-way: later steps do not clear m_overflowed, even when the
// sum comes back into range.
void GridTotal::addInteger(qint64 integer, bool negate) {
    if (!m_overflowed) {
        qint64 result = 0;
        const bool overflow = negate ? __builtin_sub_overflow(m_integer, integer, &result)
                                     : __builtin_add_overflow(m_integer, integer, &result);
        if (!overflow) {
            m_integer = result;
            return;
        }
        // From here on the integers are counted in floating point.
        m_overflowed = true;
        // The sum so far moves to the rest and the integer part is cleared, so that it counts
        // once; the present value follows at the end.
        m_inexact += static_cast<double>(m_integer);
        m_integer = 0;
    }
    m_inexact += negate ? -static_cast<double>(integer) : static_cast<double>(integer);
}

void GridTotal::addReal(const Number& number, bool negate) {
    m_reals += negate ? -1 : 1;
    if (number.decimals >= 0) {
        // Works on copies, so that m_scaled and m_scale change together or not at all.
        __int128 scaled = number.scaled;
        int scale = m_scale;
        __int128 sum = m_scaled;
        bool fits = true;
        // The smaller scale is raised to the larger: a sum of 15 at scale 1 plus 25 at scale 2
        // becomes 150 + 25, which is 175 at scale 2, or 1.75.
        if (number.decimals > scale) {
            fits = rescale(sum, scale, number.decimals);
            scale = number.decimals;
        } else {
            fits = rescale(scaled, number.decimals, scale);
        }
        if (fits)
            fits = negate ? !__builtin_sub_overflow(sum, scaled, &sum) : !__builtin_add_overflow(sum, scaled, &sum);
        if (fits) {
            m_scaled = sum;
            m_scale = scale;
            return;
        }
    }
    m_inexact += negate ? -number.real : number.real;
    m_inexactCount += negate ? -1 : 1;
    // With none of them left, their rounding errors go as well.
    if (m_inexactCount == 0 && !m_overflowed) m_inexact = 0.0;
}

void GridTotal::add(const Number& number) {
    if (number.isInteger) {
        addInteger(number.integer, false);
    } else {
        addReal(number, false);
    }
}

void GridTotal::subtract(const Number& number) {
    if (number.isInteger) {
        addInteger(number.integer, true);
    } else {
        addReal(number, true);
    }
}

void GridTotal::add(const SqlValue& value) {
    if (const auto number = parse(value)) add(*number);
}

void GridTotal::subtract(const SqlValue& value) {
    if (const auto number = parse(value)) subtract(*number);
}

void GridTotal::add(const GridTotal& other) {
    // An overflowed sum keeps its integers in its rest, which is added further down; here only
    // this sum has to switch over as well.
    if (other.m_overflowed) {
        if (!m_overflowed) {
            m_overflowed = true;
            m_inexact += static_cast<double>(m_integer);
            m_integer = 0;
        }
    } else {
        addInteger(other.m_integer, false);
    }
    m_reals += other.m_reals;
    __int128 mine = m_scaled;
    __int128 theirs = other.m_scaled;
    const int scale = std::max(m_scale, other.m_scale);
    if (rescale(mine, m_scale, scale) && rescale(theirs, other.m_scale, scale) &&
        !__builtin_add_overflow(mine, theirs, &mine)) {
        m_scaled = mine;
        m_scale = scale;
    } else {
        // Decimal sums that do not fit together go to the rest, and the raised count makes
        // exactScaled() give up.
        m_inexact += static_cast<double>(other.m_scaled) / std::pow(10.0, other.m_scale);
        ++m_inexactCount;
    }
    m_inexact += other.m_inexact;
    m_inexactCount += other.m_inexactCount;
}

std::optional<__int128> GridTotal::exactScaled() const {
    if (m_overflowed || m_inexactCount != 0) return std::nullopt;
    __int128 integer = m_integer;
    // The integer is brought to the decimals' scale: 2 beside 15 at scale 1 becomes 20 + 15, which
    // is 35, or 3.5.
    if (!rescale(integer, 0, m_scale)) return std::nullopt;
    __int128 sum = 0;
    if (__builtin_add_overflow(integer, m_scaled, &sum)) return std::nullopt;
    return sum;
}

double GridTotal::toDouble() const {
    if (const std::optional<__int128> exact = exactScaled()) {
        // Correctly rounded while the scaled sum has at most 15 digits,
        // which is every sum the grid shows in practice.
        return static_cast<double>(*exact) / static_cast<double>(kPowers[m_scale]);
    }
    return static_cast<double>(m_integer) + static_cast<double>(m_scaled) / static_cast<double>(kPowers[m_scale]) +
           m_inexact;
}

GridTotal::Number GridTotal::value() const {
    if (isInteger()) return Number{true, m_integer, 0.0, 0, 0};
    // The result carries no decimals, so adding it to another total lands in the floating-point
    // rest; adding the GridTotal itself keeps the decimals.
    return Number{false, 0, toDouble(), -1, 0};
}

QString GridTotal::text() const {
    if (isInteger()) return QString::number(m_integer);
    if (const std::optional<__int128> exact = exactScaled()) {
        // The decimal itself while its positional form is the plain form.
        const double magnitude = std::fabs(toDouble());
        // Zero is named apart because its magnitude fails the lower bound; it reads "0.0".
        if (*exact == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) return decimalText(*exact, m_scale);
    }
    return shortestRealText(toDouble());
}

QVariant GridTotal::toVariant() const { return isInteger() ? QVariant::fromValue(m_integer) : QVariant(toDouble()); }

bool GridTotal::operator==(const GridTotal& other) const {
    if (isInteger() != other.isInteger()) return false;
    if (isInteger()) return m_integer == other.m_integer;
    // Comparing texts makes the scale irrelevant: 35 at scale 1 and 350 at scale 2 both read
    // "3.5". An integer 3 and a floating-point 3.0 were already told apart above.
    return text() == other.text();
}

/*
 * Converts CSV cell text to typed SQL values and compares such values with stored ones. convert()
 * trims the cell, picks a reader by field type and gives null for whatever that reader refuses, so
 * a bad cell and a blank one look alike to the caller. Several readers try a cheap check on plain
 * ASCII text first and leave the rest to the slower Qt or date routines; both routes must agree on
 * the result. The sameValue() overloads follow the same pattern, with the table version comparing
 * bytes in place and handing other cases to the general one.
 */
#include "application/import/csv_cell_conversion.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QDate>
#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace {

// The start of an ISO-8601 date: a year of at least four digits.
bool startsWithIsoYear(QStringView text) {
    // "2024-03-05" has four leading digits and passes; "05.03.2024" stops after two and does not.
    // QChar::isDigit accepts digits of other scripts, hence the extra ASCII limit.
    qsizetype at = 0;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) ++at;
    qsizetype digits = 0;
    while (at + digits < text.size() && text[at + digits].isDigit() && text[at + digits].unicode() < 128) ++digits;
    return digits >= 4;
}

bool isAscii(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80) return false;
    return true;
}

bool isAscii(QByteArrayView bytes) {
    // char may be signed, so without the cast bytes from 0x80 up could compare as negative and
    // pass for ASCII.
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The ASCII characters QChar::isSpace takes for blanks.
bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isAsciiDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

// A sign and at most 18 digits (so no overflow), read directly: the value
// QString::toLongLong gives such text.
std::optional<qint64> shortAsciiInteger(QStringView text) {
    qsizetype at = 0;
    const bool negative = !text.isEmpty() && text[0] == QLatin1Char('-');
    if (negative || (!text.isEmpty() && text[0] == QLatin1Char('+'))) ++at;
    const qsizetype digits = text.size() - at;
    // Eighteen nines are below the qint64 limit of about 9.2e18, so the sum cannot overflow. An
    // empty result means "not read here", not "invalid": convert() then asks toLongLong.
    if (digits < 1 || digits > 18) return std::nullopt;
    qint64 value = 0;
    for (; at < text.size(); ++at) {
        if (!isAsciiDigit(text[at])) return std::nullopt;
        value = value * 10 + (text[at].unicode() - '0');
    }
    return negative ? -value : value;
}

// Decimal notation: an optional sign, digits with an optional point (or a
// point and digits), an optional exponent.
bool isAsciiDecimal(std::string_view text) {
    const size_t n = text.size();
    size_t at = 0;
    const auto digits = [&] {
        // Moves past a run of digits and returns its length, so zero tells the caller that none
        // were there.
        const size_t from = at;
        while (at < n && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
    const size_t whole = digits();
    size_t fraction = 0;
    if (at < n && text[at] == '.') {
        ++at;
        fraction = digits();
    }
    // A sign or a point alone is no number, while "5." and ".5" are.
    if (whole == 0 && fraction == 0) return false;
    if (at < n && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < n && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    // Something left over makes the text invalid: "12x" stops at index 2 of 3.
    return at == n;
}

// A plain ISO date, 2024-03-05, naming a day that exists: stored as it is
// written (the form formatStorageDate gives it).
bool isPlainIsoDate(QStringView text) {
    // The length is tested first, which keeps the fixed indexes below in range.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')) return false;
    int fields[3] = {0, 0, 0};
    const qsizetype starts[3] = {0, 5, 8};
    const qsizetype ends[3] = {4, 7, 10};
    for (int f = 0; f < 3; ++f) {
        for (qsizetype i = starts[f]; i < ends[f]; ++i) {
            if (!isAsciiDigit(text[i])) return false;
            fields[f] = fields[f] * 10 + (text[i].unicode() - '0');
        }
    }
    const auto [year, month, day] = fields;
    // "2024-02-30" yields 2024, 2 and 30 and is refused here; convert() then passes it to
    // parseDateFlexible.
    return QDate::isValid(year, month, day);
}

SqlValue readBool(QStringView text) {
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("да")};
    static const QStringList no = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("нет")};
    // ASCII text can be settled without building a lowered string; only other text, such as "ДА",
    // takes the toLower() route below.
    if (isAscii(text)) {
        // The lower-case words themselves first, compared by their bytes.
        const auto is = [text](QLatin1String word) { return text == word; };
        if (is(QLatin1String("yes")) || is(QLatin1String("1")) || is(QLatin1String("true"))) return qint64(1);
        if (is(QLatin1String("no")) || is(QLatin1String("0")) || is(QLatin1String("false"))) return qint64(0);
        // ASCII text compared without regard to case, without a lowered copy.
        const auto among = [text](const QStringList& words) {
            return std::any_of(words.cbegin(), words.cend(),
                               [text](const QString& word) { return text.compare(word, Qt::CaseInsensitive) == 0; });
        };
        if (among(yes)) return qint64(1);
        if (among(no)) return qint64(0);
        return {};
    }
    const QString lower = text.toString().toLower();
    if (yes.contains(lower)) return qint64(1);
    if (no.contains(lower)) return qint64(0);
    return {};
}

SqlValue readReal(QStringView trimmed) {
    // Short ASCII text (nearly every cell) is checked and read in place; both
    // readings round correctly.
    char buffer[64];
    // At most 63 characters fit this test, so the copy stays inside the buffer, and being ASCII
    // each one narrows to a single char.
    if (trimmed.size() < qsizetype(sizeof buffer) && isAscii(trimmed)) {
        size_t length = 0;
        // A comma is a decimal point, not a thousands separator: "1,5" is 1.5 and "1,234" is
        // 1.234, while "1,234,5" ends up with two points and gives null.
        for (const QChar c : trimmed) buffer[length++] = c == QLatin1Char(',') ? '.' : char(c.unicode());
        const std::string_view text(buffer, length);
        // from_chars alone would also accept "inf" and "nan" or stop early at a stray character,
        // so the form is checked beforehand.
        if (!isAsciiDecimal(text)) return {};
        // from_chars takes no leading "+".
        const std::string_view number = text.front() == '+' ? text.substr(1) : text;
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error == std::errc() && end == number.data() + number.size()) return value;
        // Out of range: read as any other text below.
    }
    // Reached by long text, text with non-ASCII characters, and numbers from_chars found out of
    // range. The pattern accepts the same notation as isAsciiDecimal.
    QString text = trimmed.toString();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    text = text.trimmed();
    // Decimal notation only: no hex, no "inf" or "nan", no inner blanks.
    static const QRegularExpression decimal(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    if (!decimal.match(text).hasMatch()) return {};
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? SqlValue(value) : SqlValue();
}

}  // namespace

// Blank text counts as empty just like null, so replacing one by the other is no change for
// sameValue().
bool CsvCellConversion::isEmpty(const SqlValue& value) {
    if (value.isNull()) return true;
    const QString* text = value.textIf();
    return text && QStringView(*text).trimmed().isEmpty();
}

SqlValue CsvCellConversion::convert(FieldType type, const QString& cell) {
    // Most cells have no blank at either end: then nothing is trimmed.
    const QStringView trimmed = cell.isEmpty() || cell.front().isSpace() || cell.back().isSpace()
                                    ? QStringView(cell).trimmed()
                                    : QStringView(cell);
    if (trimmed.isEmpty()) return {};
    // The trimmed text as a string: the cell's own when nothing was trimmed.
    const auto text = [&] { return trimmed.size() == cell.size() ? cell : trimmed.toString(); };
    switch (type) {
    case FieldType::Int: {
        if (const auto value = shortAsciiInteger(trimmed)) return *value;
        bool ok = false;
        // Base 10 is given explicitly, so "0x10" is refused. A value beyond qint64, such as
        // 9223372036854775808, clears ok and becomes null.
        const qint64 value = trimmed.toLongLong(&ok, 10);
        return ok ? SqlValue(value) : SqlValue();
    }
    case FieldType::Real: return readReal(trimmed);
    case FieldType::Text:
    case FieldType::TextMultiline: return text();
    case FieldType::Bool: return readBool(trimmed);
    case FieldType::Date: {
        // A valid plain date is already in storage form and skips the parser.
        if (isPlainIsoDate(trimmed)) return text();
        const auto date = parseDateFlexible(text());
        return date ? SqlValue(formatStorageDate(*date)) : SqlValue();
    }
    case FieldType::Datetime: {
        // Stricter than the Date case: "05.03.2024" gives null here without parseDateFlexible
        // being asked.
        if (!startsWithIsoYear(trimmed)) return {};
        const auto moment = parseDateFlexible(text());
        return moment ? SqlValue(formatIsoTimestamp(*moment)) : SqlValue();
    }
    case FieldType::DatetimeTz: {
        // Gets the cell itself rather than the trimmed view; trimming above only served to detect
        // a blank cell.
        const auto stored = normalizeDateTimeTzStorage(QVariant(cell));
        return stored ? SqlValue(*stored) : SqlValue();
    }
    }
    return {};
}

bool CsvCellConversion::sameValue(const SqlValue& stored, const SqlValue& value) {
    const bool storedEmpty = isEmpty(stored);
    const bool valueEmpty = isEmpty(value);
    // From here on both values are filled; an empty one never equals a filled one.
    if (storedEmpty || valueEmpty) return storedEmpty && valueEmpty;
    const bool storedNumber = stored.isInteger() || stored.isReal();
    const bool valueNumber = value.isInteger() || value.isReal();
    if (storedNumber && valueNumber) {
        // Integers are compared as such, because a double cannot tell 9007199254740993 from
        // 9007199254740992. Mixed pairs are compared as reals, so 5 equals 5.0.
        if (stored.isInteger() && value.isInteger()) return *stored.asInteger() == *value.asInteger();
        return *stored.toReal() == *value.toReal();
    }
    const QString* storedText = stored.textIf();
    const QString* valueText = value.textIf();
    if (storedText && valueText) return *storedText == *valueText;
    // Reached when the kinds differ, for instance a stored number against new text.
    return stored.toText() == value.toText();
}

bool CsvCellConversion::sameValue(const SqlTable& table, qsizetype row, int column, const SqlValue& value) {
    const QString* text = value.textIf();
    // Only text or null is compared in place. With a null value text is a null pointer, but
    // valueEmpty is then true and the function returns before text is used.
    if (table.type(row, column) == SqlValue::Type::Text && (text || value.isNull())) {
        const QByteArrayView stored = table.bytes(row, column);
        if (isAscii(stored)) {
            // True for zero bytes as well, so an empty string counts as empty. The blanks
            // recognized here must match those QString trims, or the two overloads would disagree.
            const bool storedEmpty = std::all_of(stored.begin(), stored.end(), isAsciiSpace);
            const bool valueEmpty = isEmpty(value);
            if (storedEmpty || valueEmpty) return storedEmpty && valueEmpty;
            // ASCII takes one byte per character, so byte and character counts can be compared.
            // This test must come first, since std::equal reads as many characters from text as
            // there are stored bytes.
            return text->size() == stored.size() &&
                   std::equal(stored.begin(), stored.end(), text->cbegin(),
                              [](char byte, QChar c) { return c.unicode() == static_cast<char16_t>(byte); });
        }
    }
    // Takes non-ASCII text, other stored types and numeric new values, at the cost of building a
    // SqlValue for the cell.
    return sameValue(table.value(row, column), value);
}

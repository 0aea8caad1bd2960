#include "application/import/csv_cell_conversion.h"

#include "core/utils/date_helpers.h"
#include "core/utils/temporal_value.h"

#include <QRegularExpression>

namespace {

// The start of an ISO-8601 date: a year of at least four digits.
bool startsWithIsoYear(const QString& text) {
    qsizetype at = 0;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-'))) ++at;
    qsizetype digits = 0;
    while (at + digits < text.size() && text[at + digits].isDigit() && text[at + digits].unicode() < 128) ++digits;
    return digits >= 4;
}

SqlValue readBool(const QString& text) {
    const QString lower = text.toLower();
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("да")};
    static const QStringList no = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("нет")};
    if (yes.contains(lower)) return qint64(1);
    if (no.contains(lower)) return qint64(0);
    return {};
}

SqlValue readReal(QString text) {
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

bool CsvCellConversion::isEmpty(const SqlValue& value) {
    if (value.isNull()) return true;
    const auto text = value.asText();
    return text && text->trimmed().isEmpty();
}

SqlValue CsvCellConversion::convert(FieldType type, const QString& cell) {
    const QString text = cell.trimmed();
    if (text.isEmpty()) return {};
    switch (type) {
    case FieldType::Int: {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok, 10);
        return ok ? SqlValue(value) : SqlValue();
    }
    case FieldType::Real:
        return readReal(text);
    case FieldType::Text:
    case FieldType::TextMultiline:
        return text;
    case FieldType::Bool:
        return readBool(text);
    case FieldType::Date: {
        const auto date = parseDateFlexible(text);
        return date ? SqlValue(formatStorageDate(*date)) : SqlValue();
    }
    case FieldType::Datetime: {
        if (!startsWithIsoYear(text)) return {};
        const auto moment = parseDateFlexible(text);
        return moment ? SqlValue(formatIsoTimestamp(*moment)) : SqlValue();
    }
    case FieldType::DatetimeTz: {
        const auto stored = normalizeDateTimeTzStorage(QVariant(cell));
        return stored ? SqlValue(*stored) : SqlValue();
    }
    }
    return {};
}

bool CsvCellConversion::sameValue(const SqlValue& stored, const SqlValue& value) {
    const bool storedEmpty = isEmpty(stored);
    const bool valueEmpty = isEmpty(value);
    if (storedEmpty || valueEmpty) return storedEmpty && valueEmpty;
    const bool storedNumber = stored.isInteger() || stored.isReal();
    const bool valueNumber = value.isInteger() || value.isReal();
    if (storedNumber && valueNumber) {
        if (stored.isInteger() && value.isInteger()) return *stored.asInteger() == *value.asInteger();
        return *stored.toReal() == *value.toReal();
    }
    return stored.toText() == value.toText();
}

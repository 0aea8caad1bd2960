#include "application/builder/builder_row_values.h"

#include "core/errors/app_exception.h"
#include "core/utils/bounded_json.h"
#include "core/utils/elided_quote.h"
#include "data/repositories/meta_row_reader.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace builder {

bool asBool(const SqlValue& value, bool fallback) {
    // The metadata reader's rule, except that a text is trimmed first.
    if (value.isText()) return MetaRowReader::asBool(SqlValue(value.toText().trimmed()), fallback);
    return MetaRowReader::asBool(value, fallback);
}

QString _safeKey(const QString& text) {
    static const QRegularExpression other(QStringLiteral("[^a-z0-9а-яё]+"), QRegularExpression::CaseInsensitiveOption);
    QString key = text.toLower();
    key.replace(other, QStringLiteral("_"));
    if (key.startsWith(QLatin1Char('_'))) key.remove(0, 1);
    if (key.endsWith(QLatin1Char('_'))) key.chop(1);
    return key;
}

namespace rowvalue {

namespace {

// The value under `column`, as SqlRow::value gives it. A metadata row has a
// few dozen columns, and a snapshot reads thousands of rows: comparing the
// Latin-1 name with each column name costs less than making a QString of it
// and hashing that. From the back, as the header's index keeps the last of a
// name given twice.
const SqlValue& at(const SqlRow& row, const char* column) {
    static const SqlValue null;
    const QLatin1StringView name(column);
    const QStringList& names = row.keys();
    if (names.size() > 64) return row.value(QString(name));
    for (qsizetype i = names.size() - 1; i >= 0; --i)
        if (names.at(i) == name) return row.at(int(i));
    return null;
}

[[noreturn]] void notANumber(const char* column, const SqlValue& value) {
    throw FormatException(
        QStringLiteral("Column \"%1\" holds \"%2\", not a number.")
            .arg(QLatin1String(column), ElidedQuote::of(value.toText())));
}

}  // namespace

QString text(const SqlRow& row, const char* column, const QString& fallback) {
    const SqlValue& value = at(row, column);
    return value.isNull() ? fallback : value.toText();
}

std::optional<QString> optionalText(const SqlRow& row, const char* column) {
    const SqlValue& value = at(row, column);
    if (value.isNull()) return std::nullopt;
    return value.toText();
}

std::optional<qint64> optionalInteger(const SqlRow& row, const char* column) {
    const SqlValue& value = at(row, column);
    if (value.isNull()) return std::nullopt;
    if (value.isInteger()) return *value.asInteger();
    if (value.isReal()) return static_cast<qint64>(*value.asReal());
    notANumber(column, value);
}

qint64 integer(const SqlRow& row, const char* column) { return optionalInteger(row, column).value_or(0); }

std::optional<double> optionalReal(const SqlRow& row, const char* column) {
    const SqlValue& value = at(row, column);
    if (value.isNull()) return std::nullopt;
    if (value.isInteger()) return static_cast<double>(*value.asInteger());
    if (value.isReal()) return *value.asReal();
    notANumber(column, value);
}

bool trueUnlessZero(const SqlRow& row, const char* column) {
    const SqlValue& value = at(row, column);
    if (value.isInteger()) return *value.asInteger() != 0;
    if (value.isReal()) return *value.asReal() != 0.0;
    return true;
}

std::optional<QStringList> jsonArray(const SqlValue& value) {
    const nlohmann::ordered_json json = BoundedJson::parseText(value.toText());
    if (!json.is_array()) return std::nullopt;
    QStringList items;
    for (const auto& element : json)
        items << (element.is_string() ? QString::fromStdString(element.get<std::string>())
                                      : QString::fromStdString(element.dump()));
    return items;
}

}  // namespace rowvalue

}  // namespace builder

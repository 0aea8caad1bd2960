/*
 * Builds two pieces of SQL text: an identifier in double quotes, so that a"b becomes "a""b", and a
 * placeholder list, empty for a count of zero.
 */
#include "data/sqlite/sql_quote.h"

QString quoteIdentifier(QStringView name) {
    QString out;
    out.reserve(name.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : name) {
        if (c == QLatin1Char('"')) out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString sqlInPlaceholders(qsizetype count) {
    QString out;
    out.reserve(count * 3);
    for (qsizetype i = 0; i < count; ++i) out += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return out;
}

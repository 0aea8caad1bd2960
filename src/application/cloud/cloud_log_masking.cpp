#include "application/cloud/cloud_log_masking.h"

#include <QRegularExpression>

namespace {

// The value after a key and its separator: a JSON string, a single-quoted
// text, a string quoted with escaped quotes (a JSON text carried inside
// another JSON string, \"…\"), or a bare value up to `bareEnd`.
QString cloudLogValuePattern(const char* bareEnd) {
    return QStringLiteral(R"(("(?:[^"\\]|\\.)*"|'[^']*'|\\+"(?:[^"\\]|\\[^"])*\\+"|[^%1]+))")
        .arg(QLatin1String(bareEnd));
}

// A key, optionally quoted (also with escaped quotes), its separator, then
// its value. Keys: every name ending in "token" (token, lease_token,
// view_token, access_token, accessToken…), password and api_key, in any
// case. A bare value ends at a blank, comma, brace, bracket, "&" or ";".
const QRegularExpression& cloudLogKeyPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((\\*["']?)\b([\w-]*token|[\w-]*password|api_key)\1(\s*[:=]\s*))") +
            cloudLogValuePattern(R"(\s,}\]&;)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The credential headers: a bare header value may hold blanks ("Bearer …")
// and ends at a comma, brace, bracket, ";" or the end of the line.
const QRegularExpression& cloudLogHeaderPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((\\*["']?)\b(authorization|x-api-key)\1(\s*[:=]\s*))") + cloudLogValuePattern(R"(,}\];\r\n)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// A bearer credential wherever it stands, without a header name before it.
const QRegularExpression& cloudLogBearerPattern() {
    static const QRegularExpression pattern(QStringLiteral(R"(\b(bearer)()(\s+)([^\s"',;}\]\\]+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// The quote a value opens with, escaped or not: "\"", "'", "\\\"" …; empty
// for a bare value.
QString cloudLogValueQuote(const QString& value) {
    qsizetype n = 0;
    while (n < value.size() && value.at(n) == QLatin1Char('\\')) ++n;
    if (n < value.size() && (value.at(n) == QLatin1Char('"') || value.at(n) == QLatin1Char('\'')))
        return value.left(n + 1);
    return {};
}

QString cloudLogMaskWith(const QString& text, const QRegularExpression& pattern) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString quote = cloudLogValueQuote(m.captured(4));
        out += QStringView(text).mid(last, m.capturedStart(4) - last);
        out += quote + QStringLiteral("***") + quote;
        last = m.capturedEnd(4);
    }
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

QString maskCloudLogSecrets(const QString& line) {
    QString out = cloudLogMaskWith(line, cloudLogKeyPattern());
    out = cloudLogMaskWith(out, cloudLogHeaderPattern());
    return cloudLogMaskWith(out, cloudLogBearerPattern());
}

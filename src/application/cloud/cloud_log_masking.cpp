#include "application/cloud/cloud_log_masking.h"

#include <QRegularExpression>

namespace {

// A key, optionally quoted, its separator, then a quoted value or a bare one.
// A bare key value ends at a blank, comma, brace, bracket, "&" or ";"; a bare
// header value may hold blanks ("Bearer …") and ends at a comma, brace, ";"
// or the end of the line.
const QRegularExpression& cloudLogKeyPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(
            R"((["']?)\b(lease_token|token|password|api_key)\1(\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'[^']*'|[^\s,}\]&;]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression& cloudLogHeaderPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((["']?)\b(authorization|x-api-key)\1(\s*[:=]\s*)("(?:[^"\\]|\\.)*"|'[^']*'|[^,}\];\r\n]+))"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

QString cloudLogMaskWith(const QString& text, const QRegularExpression& pattern) {
    QString out;
    qsizetype last = 0;
    auto it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString value = m.captured(4);
        const QChar quote = value.isEmpty() ? QChar() : value.front();
        const bool quoted = quote == QLatin1Char('"') || quote == QLatin1Char('\'');
        out += QStringView(text).mid(last, m.capturedStart(4) - last);
        out += quoted ? quote + QStringLiteral("***") + quote : QStringLiteral("***");
        last = m.capturedEnd(4);
    }
    out += QStringView(text).mid(last);
    return out;
}

}  // namespace

QString maskCloudLogSecrets(const QString& line) {
    return cloudLogMaskWith(cloudLogMaskWith(line, cloudLogKeyPattern()), cloudLogHeaderPattern());
}

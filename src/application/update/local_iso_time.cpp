#include "application/update/local_iso_time.h"

#include <chrono>

QString formatLocalIsoTime(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseLocalIsoTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        // A date alone ("2025-03-05") is a valid ISO-8601 time at midnight.
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid()) return std::nullopt;
        parsed = date.startOfDay();
    }
    return parsed.toLocalTime();
}

QString formatLocalIsoTimeMicros(qint64 microsecondsSinceEpoch) {
    qint64 ms = microsecondsSinceEpoch / 1000;
    qint64 micros = microsecondsSinceEpoch % 1000;
    if (micros < 0) {
        micros += 1000;
        --ms;
    }
    QString out = formatLocalIsoTime(QDateTime::fromMSecsSinceEpoch(ms));
    if (micros != 0) out += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return out;
}

qint64 currentMicrosecondsSinceEpoch() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

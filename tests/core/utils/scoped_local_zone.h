#pragma once

#include "core/utils/date_helpers.h"
#include "core/utils/date_time_value.h"

#include <QByteArray>
#include <QtGlobal>

#include <ctime>
#include <ostream>

// Sets the process's local time zone (TZ plus tzset) for one test and puts
// the previous setting back afterwards.
class ScopedLocalZone {
public:
    explicit ScopedLocalZone(const char* zoneName)
        : m_hadZone(qEnvironmentVariableIsSet("TZ")), m_previous(qgetenv("TZ")) {
        qputenv("TZ", zoneName);
        tzset();
    }
    ~ScopedLocalZone() {
        if (m_hadZone)
            qputenv("TZ", m_previous);
        else
            qunsetenv("TZ");
        tzset();
    }
    ScopedLocalZone(const ScopedLocalZone&) = delete;
    ScopedLocalZone& operator=(const ScopedLocalZone&) = delete;

private:
    bool m_hadZone;
    QByteArray m_previous;
};

inline void PrintTo(const DateTimeValue& value, std::ostream* os) {
    *os << formatIsoTimestamp(value).toStdString() << (value.isUtc() ? "" : " (local)");
}

#include "core/utils/date_time_value.h"

#include "core/utils/local_zone_hold.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string>

namespace {

// Wide enough that no sum of rolled-over fields from 64-bit inputs overflows.
__extension__ typedef __int128 Wide;

constexpr qint64 microsPerSecond = 1'000'000;
constexpr qint64 microsPerDay = 86'400 * microsPerSecond;
constexpr qint64 julianDayOfEpoch = 2'440'588;

template <typename T>
T floorDiv(T a, T b) {
    T q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

template <typename T>
T floorMod(T a, T b) {
    return a - floorDiv(a, b) * b;
}

struct CivilDate {
    qint64 year;
    int month;
    int day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12), after
// H. Hinnant's days_from_civil.
qint64 daysFromCivil(qint64 year, int month, int day) {
    const qint64 y = year - (month <= 2 ? 1 : 0);
    const qint64 era = floorDiv<qint64>(y, 400);
    const qint64 yearOfEra = y - era * 400;
    const qint64 dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const qint64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146'097 + dayOfEra - 719'468;
}

CivilDate civilFromDays(qint64 days) {
    const qint64 z = days + 719'468;
    const qint64 era = floorDiv<qint64>(z, 146'097);
    const qint64 dayOfEra = z - era * 146'097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 mp = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

bool inRange(Wide micros) {
    return micros >= -DateTimeValue::maxMicrosecondsFromEpoch && micros <= DateTimeValue::maxMicrosecondsFromEpoch;
}

// The local zone's offset at a moment, from the system's zone rules.
qint64 systemOffsetMicrosAt(qint64 epochMicros) {
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(floorDiv<qint64>(epochMicros, 1000), Qt::LocalTime);
    return qint64(at.offsetFromUtc()) * microsPerSecond;
}

constexpr qint64 localOffsetSlotCount = 1024;

struct LocalOffsetSlot {
    qint64 index = std::numeric_limits<qint64>::min();
    qint64 offset = 0;
};

struct LocalOffsetSlots {
    std::array<LocalOffsetSlot, localOffsetSlotCount> remembered;
    std::optional<std::string> zone;
    // The LocalZoneHold under which TZ was last read: inside it, TZ is not
    // read again.
    quint64 checkedHold = 0;
};

LocalOffsetSlots& localOffsetSlots() {
    thread_local LocalOffsetSlots offsetSlots;
    return offsetSlots;
}

// Forgets the remembered offsets when TZ names another zone than they were
// found for.
void checkLocalOffsetZone(LocalOffsetSlots& offsetSlots) {
    const char* zone = std::getenv("TZ");
    if (zone ? (!offsetSlots.zone || *offsetSlots.zone != zone) : offsetSlots.zone.has_value()) {
        offsetSlots.remembered.fill(LocalOffsetSlot{});
        offsetSlots.zone = zone ? std::optional<std::string>(zone) : std::nullopt;
    }
}

// The local zone's offset at a moment (systemOffsetMicrosAt), remembered
// per six hours: a zone changes its offset a few times
// a year at most, and never changes it and back within six hours (the
// shortest such return in the zone database takes four days), so when both
// ends of a six-hour slot have the same offset every moment between has it.
// The system's answer costs a look at the zone file; a load of calendar
// events asks for thousands. Kept per thread, and dropped when TZ names
// another zone (read once per LocalZoneHold while one is open).
qint64 localOffsetMicrosAt(qint64 epochMicros) {
    constexpr qint64 slotMicros = 6 * 3'600 * microsPerSecond;
    LocalOffsetSlots& offsetSlots = localOffsetSlots();
    const quint64 hold = LocalZoneHold::current();
    if (hold == 0 || hold != offsetSlots.checkedHold) {
        checkLocalOffsetZone(offsetSlots);
        offsetSlots.checkedHold = hold;
    }
    auto& remembered = offsetSlots.remembered;
    constexpr qint64 slotCount = localOffsetSlotCount;
    const qint64 index = floorDiv(epochMicros, slotMicros);
    LocalOffsetSlot& slot = remembered[static_cast<size_t>(floorMod(index, slotCount))];
    if (slot.index == index) return slot.offset;
    const qint64 first = systemOffsetMicrosAt(index * slotMicros);
    const qint64 last = systemOffsetMicrosAt(index * slotMicros + slotMicros - 1);
    if (first != last) return systemOffsetMicrosAt(epochMicros);
    slot = {index, first};
    return first;
}

// The moment of a local wall-clock time, found from the zone's offsets
// alone so that the same wall-clock time always gives the same moment (a
// conversion through mktime with an unknown daylight-saving flag picks one of
// the two moments of a repeated hour from state its earlier calls leave
// behind). Both offsets near the time are tried, those a day before and a
// day after it: a moment fits when the zone's offset there carries it back to
// the wall-clock time. Of two fitting moments (the hour the clocks go back)
// the earlier is taken; when none fits (the hour they skip) the offset before
// the skip is used.
qint64 localWallToEpochMicros(qint64 wallMicros) {
    const qint64 before = localOffsetMicrosAt(wallMicros - microsPerDay);
    const qint64 after = localOffsetMicrosAt(wallMicros + microsPerDay);
    const qint64 withBefore = wallMicros - before;
    if (after == before) return withBefore;
    const qint64 withAfter = wallMicros - after;
    const bool beforeFits = localOffsetMicrosAt(withBefore) == before;
    const bool afterFits = localOffsetMicrosAt(withAfter) == after;
    if (beforeFits && afterFits) return std::min(withBefore, withAfter);
    return afterFits ? withAfter : withBefore;
}

}  // namespace

std::optional<DateTimeValue> DateTimeValue::fromFields(bool isUtc, qint64 year, qint64 month, qint64 day, qint64 hour,
                                                       qint64 minute, qint64 second, qint64 millisecond,
                                                       qint64 microsecond) {
    const Wide months = Wide(year) * 12 + (Wide(month) - 1);
    const Wide normalizedYear = floorDiv<Wide>(months, 12);
    // Far beyond the supported range; keeps the day arithmetic below small.
    if (normalizedYear > 10'000'000 || normalizedYear < -10'000'000) return std::nullopt;
    const int normalizedMonth = static_cast<int>(floorMod<Wide>(months, 12)) + 1;
    const Wide days = Wide(daysFromCivil(static_cast<qint64>(normalizedYear), normalizedMonth, 1)) + day - 1;
    const Wide micros = days * microsPerDay + Wide(hour) * 3'600 * microsPerSecond +
                        Wide(minute) * 60 * microsPerSecond + Wide(second) * microsPerSecond +
                        Wide(millisecond) * 1000 + microsecond;
    if (!inRange(micros)) return std::nullopt;
    return DateTimeValue(static_cast<qint64>(micros), isUtc);
}

std::optional<DateTimeValue> DateTimeValue::local(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                                  qint64 second, qint64 millisecond, qint64 microsecond) {
    return fromFields(false, year, month, day, hour, minute, second, millisecond, microsecond);
}

std::optional<DateTimeValue> DateTimeValue::utc(qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute,
                                                qint64 second, qint64 millisecond, qint64 microsecond) {
    return fromFields(true, year, month, day, hour, minute, second, millisecond, microsecond);
}

std::optional<DateTimeValue> DateTimeValue::fromMicrosecondsSinceEpoch(qint64 microseconds, bool isUtc) {
    if (!inRange(microseconds)) return std::nullopt;
    if (isUtc) return DateTimeValue(microseconds, true);
    return DateTimeValue(microseconds + localOffsetMicrosAt(microseconds), false);
}

std::optional<DateTimeValue> DateTimeValue::fromQDateTime(const QDateTime& dateTime) {
    if (!dateTime.isValid()) return std::nullopt;
    const qint64 epochMicros = dateTime.toMSecsSinceEpoch() * 1000;
    return fromMicrosecondsSinceEpoch(epochMicros, dateTime.timeSpec() != Qt::LocalTime);
}

DateTimeValue DateTimeValue::nowLocal() { return nowUtc().toLocal(); }

DateTimeValue DateTimeValue::nowUtc() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return DateTimeValue(std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count(), true);
}

DateTimeValue::Fields DateTimeValue::fields() const {
    const qint64 days = floorDiv(m_fieldMicros, microsPerDay);
    // Stamps come in runs of the same day (a log writes one per change): the
    // last day's date is kept.
    thread_local qint64 lastDays = std::numeric_limits<qint64>::min();
    thread_local CivilDate lastDate{};
    if (days != lastDays) {
        lastDate = civilFromDays(days);
        lastDays = days;
    }
    const CivilDate date = lastDate;
    const qint64 microsOfDay = m_fieldMicros - days * microsPerDay;
    const qint64 secondsOfDay = microsOfDay / microsPerSecond;
    const auto microsOfSecond = static_cast<int>(microsOfDay - secondsOfDay * microsPerSecond);
    return {date.year,
            date.month,
            date.day,
            static_cast<int>(secondsOfDay / 3'600),
            static_cast<int>(secondsOfDay / 60 % 60),
            static_cast<int>(secondsOfDay % 60),
            microsOfSecond / 1000,
            microsOfSecond % 1000};
}

qint64 DateTimeValue::year() const { return civilFromDays(floorDiv(m_fieldMicros, microsPerDay)).year; }
int DateTimeValue::month() const { return civilFromDays(floorDiv(m_fieldMicros, microsPerDay)).month; }
int DateTimeValue::day() const { return civilFromDays(floorDiv(m_fieldMicros, microsPerDay)).day; }

int DateTimeValue::hour() const {
    return static_cast<int>(floorMod(m_fieldMicros, microsPerDay) / (3'600 * microsPerSecond));
}

int DateTimeValue::minute() const {
    return static_cast<int>(floorMod(m_fieldMicros, 3'600 * microsPerSecond) / (60 * microsPerSecond));
}

int DateTimeValue::second() const {
    return static_cast<int>(floorMod(m_fieldMicros, 60 * microsPerSecond) / microsPerSecond);
}

int DateTimeValue::millisecond() const { return static_cast<int>(floorMod(m_fieldMicros, microsPerSecond) / 1000); }
int DateTimeValue::microsecond() const { return static_cast<int>(floorMod<qint64>(m_fieldMicros, 1000)); }

qint64 DateTimeValue::microsecondsSinceEpoch() const {
    return m_utc ? m_fieldMicros : localWallToEpochMicros(m_fieldMicros);
}

std::chrono::seconds DateTimeValue::offsetFromUtc() const {
    if (m_utc) return std::chrono::seconds(0);
    return std::chrono::seconds(floorDiv(m_fieldMicros - microsecondsSinceEpoch(), microsPerSecond));
}

DateTimeValue DateTimeValue::toUtc() const { return m_utc ? *this : DateTimeValue(microsecondsSinceEpoch(), true); }

DateTimeValue DateTimeValue::toLocal() const {
    if (!m_utc) return *this;
    return DateTimeValue(m_fieldMicros + localOffsetMicrosAt(m_fieldMicros), false);
}

#pragma once

#include "domain/meta/calendar_enums.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// One event source of a calendar view (a calendar_source row): which entity
// supplies the events and which of its fields hold the start, end, duration,
// all-day flag, success status and resource, how the title is built, which
// records are included (filterJson) and what the card shows (cardJson).
struct CalendarSourceMeta {
    qint64 id = 0;
    QString entityKey;
    QString startField;
    // A field name between "{{" and "}}" stands for that field's value.
    QString titleTemplate;
    std::optional<QString> endField;
    std::optional<QString> durationField;
    // A bool field, or one of the markers kAllDayMarker and kTimedMarker.
    std::optional<QString> allDayField;
    std::optional<QString> statusField;
    std::optional<QString> resourceField;
    std::optional<QString> filterJson;
    std::optional<QString> cardJson;
    qint64 sortOrder = 0;

    // Every event of the source is all-day / none is.
    static inline const QString kAllDayMarker = QStringLiteral("__source_all_day__");
    static inline const QString kTimedMarker = QStringLiteral("__source_timed__");

    bool operator==(const CalendarSourceMeta&) const = default;
};

// The resource list of a view's resource-day grid (a calendar_resource row).
struct CalendarResourceMeta {
    QString resourceEntityKey;
    QString idField;
    QString titleField;
    std::optional<QString> orderField;

    bool operator==(const CalendarResourceMeta&) const = default;
};

// One calendar view (a calendar_view row) with its sources and resource row.
struct CalendarViewMeta {
    qint64 id = 0;
    QString name;
    CalendarMode defaultMode = CalendarMode::Week;
    // Stored and written back unchanged; no behaviour.
    std::optional<QString> timezone;
    CalendarRangeKind rangeKind = CalendarRangeKind::Calendar;
    // Clock text ("09:00").
    std::optional<QString> rangeStartTime;
    std::optional<qint64> rangeDurationMinutes;
    std::optional<QString> workdayStartTime;
    std::optional<QString> workdayEndTime;
    // Always at least 1.
    qint64 slotMinutes = kDefaultSlotMinutes;
    QList<qint64> hiddenWeekdays;
    std::optional<QString> settingsJson;
    QList<CalendarSourceMeta> sources;
    std::optional<CalendarResourceMeta> resource;

    static constexpr qint64 kDefaultSlotMinutes = 30;

    // The arguments of copyWith. A member left unset keeps the current
    // value. For the four members of nested optionals, a given none clears the
    // field; id, timezone, rangeKind, rangeStartTime, rangeDurationMinutes
    // and hiddenWeekdays are always carried over.
    struct Changes {
        std::optional<QString> name;
        std::optional<CalendarMode> defaultMode;
        std::optional<std::optional<QString>> workdayStartTime;
        std::optional<std::optional<QString>> workdayEndTime;
        std::optional<qint64> slotMinutes;
        std::optional<std::optional<QString>> settingsJson;
        std::optional<QList<CalendarSourceMeta>> sources;
        std::optional<std::optional<CalendarResourceMeta>> resource;
    };
    CalendarViewMeta copyWith(const Changes& changes) const;

    // A slot length as stored and read: 30 for a value of 0 or less.
    static qint64 normalizedSlotMinutes(qint64 minutes) { return minutes > 0 ? minutes : kDefaultSlotMinutes; }

    // An optional text column: none for a missing value and for a text that is
    // empty or only blanks; any other value as its text, blanks kept.
    static std::optional<QString> nullableString(const QVariant& value);

    bool operator==(const CalendarViewMeta&) const = default;
};

// hidden_weekdays_json: a JSON array of integers. Reading is lenient: a
// blank or malformed text, or JSON that is not an array, gives an empty
// list; numbers are truncated, texts that read as integers are taken,
// anything else is dropped.
QList<qint64> calendarHiddenWeekdaysFromJson(const std::optional<QString>& text);
// None for an empty list, else the compact JSON array.
std::optional<QString> calendarHiddenWeekdaysToJson(const QList<qint64>& days);

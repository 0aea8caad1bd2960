#pragma once

#include "domain/meta/calendar_layout_settings.h"
#include "domain/meta/calendar_meta.h"

#include <QList>
#include <QString>

#include <optional>

// What the layout dialog answers.
struct CalendarLayoutDraft {
    CalendarMode defaultMode = CalendarMode::Week;
    CalendarLayoutSettings settings;
    std::optional<QString> workdayStartTime;
    std::optional<QString> workdayEndTime;
    qint64 slotMinutes = CalendarViewMeta::kDefaultSlotMinutes;

    bool operator==(const CalendarLayoutDraft&) const = default;
};

// The choices of the layout dialog, without widgets: what it opens with for
// a view, what it offers, and what it answers and writes.
class CalendarLayoutForm {
public:
    static inline const QString kDefaultStart = QStringLiteral("09:00");
    static inline const QString kDefaultEnd = QStringLiteral("18:00");

    explicit CalendarLayoutForm(const CalendarViewMeta& view);

    // The default modes offered (every mode but shift), in order.
    static QList<CalendarMode> offeredModes();
    static QList<CalendarWeekLayout> offeredWeekLayouts();
    static QList<CalendarWeekStartMode> offeredWeekStarts();
    // The grid steps offered, in minutes.
    static QList<qint64> offeredSteps();

    // The settings with what the dialog does not offer replaced: compact
    // week cards by the agenda, the month and year layouts by the grid and
    // the month cards.
    static CalendarLayoutSettings releaseSafeLayoutSettings(const CalendarLayoutSettings& settings);
    // "HH:MM" for a text of hours 0-23 and minutes 0-59 separated by ":"
    // (blanks around and parts after the minutes ignored); none otherwise.
    static std::optional<QString> normalizeTime(const QString& text);
    // A time input the dialog cannot save: not blank, yet no time.
    static bool isInvalidTime(const QString& text);

    // The view as loaded with the answer's values written over it.
    static CalendarViewMeta applied(const CalendarViewMeta& view, const CalendarLayoutDraft& draft);

    CalendarMode defaultMode() const { return m_defaultMode; }
    const CalendarLayoutSettings& settings() const { return m_settings; }
    const QString& startText() const { return m_startText; }
    const QString& endText() const { return m_endText; }
    qint64 slotMinutes() const { return m_slotMinutes; }

    void setDefaultMode(CalendarMode mode) { m_defaultMode = mode; }
    void setWeekLayout(CalendarWeekLayout layout) { m_settings.weekLayout = layout; }
    void setWeekStart(CalendarWeekStartMode start) { m_settings.weekStartMode = start; }
    void setStartText(const QString& text) { m_startText = text; }
    void setEndText(const QString& text) { m_endText = text; }
    void setSlotMinutes(qint64 minutes) { m_slotMinutes = minutes; }

    // The answer: the fixed layouts set, the times normalised (a blank one
    // clears the stored time).
    CalendarLayoutDraft draft() const;

private:
    CalendarMode m_defaultMode;
    CalendarLayoutSettings m_settings;
    QString m_startText;
    QString m_endText;
    qint64 m_slotMinutes;
};

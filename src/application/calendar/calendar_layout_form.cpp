/*
 * Prepares a view's layout settings for editing and turns the edited state back into a view. The
 * constructor replaces choices that are not offered and fills in missing times and steps; the
 * setters then change the members, keeping times as raw text. draft() normalises that state into
 * an answer, and applied() writes the answer into a copy of a view.
 */
#include "application/calendar/calendar_layout_form.h"

// A stored Shift mode opens as Day, because offeredModes() has no entry for it. A step of 0 or
// less becomes the default, but a positive step outside offeredSteps(), such as 20, is kept.
CalendarLayoutForm::CalendarLayoutForm(const CalendarViewMeta& view)
    : m_defaultMode(view.defaultMode == CalendarMode::Shift ? CalendarMode::Day : view.defaultMode),
      m_settings(releaseSafeLayoutSettings(CalendarLayoutSettings::fromJsonString(view.settingsJson))),
      m_startText(view.workdayStartTime.value_or(kDefaultStart)), m_endText(view.workdayEndTime.value_or(kDefaultEnd)),
      m_slotMinutes(view.slotMinutes > 0 ? view.slotMinutes : CalendarViewMeta::kDefaultSlotMinutes) {}

QList<CalendarMode> CalendarLayoutForm::offeredModes() {
    return {CalendarMode::Day,   CalendarMode::WorkDay,  CalendarMode::Week,        CalendarMode::WorkWeek,
            CalendarMode::Month, CalendarMode::Timeline, CalendarMode::ResourceDay, CalendarMode::ResourceTimeline};
}

QList<CalendarWeekLayout> CalendarLayoutForm::offeredWeekLayouts() {
    return {CalendarWeekLayout::TimeColumns, CalendarWeekLayout::AgendaList};
}

QList<CalendarWeekStartMode> CalendarLayoutForm::offeredWeekStarts() {
    return {CalendarWeekStartMode::Auto, CalendarWeekStartMode::Monday, CalendarWeekStartMode::Sunday};
}

QList<qint64> CalendarLayoutForm::offeredSteps() { return {5, 10, 15, 30, 60}; }

CalendarLayoutSettings CalendarLayoutForm::releaseSafeLayoutSettings(const CalendarLayoutSettings& settings) {
    CalendarLayoutSettings safe = settings;
    if (safe.weekLayout == CalendarWeekLayout::CompactCards) safe.weekLayout = CalendarWeekLayout::AgendaList;
    safe.monthLayout = CalendarMonthLayout::MonthGrid;
    safe.yearLayout = CalendarYearLayout::MonthCards;
    return safe;
}

// "9:5" gives "09:05" and "9:30:15" gives "09:30"; "24:00" gives none.
std::optional<QString> CalendarLayoutForm::normalizeTime(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2) return std::nullopt;
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = parts[0].toInt(&hoursOk);
    const int minutes = parts[1].toInt(&minutesOk);
    // toInt yields 0 for text it cannot read, so the flags are what tell "x:30" from "0:30".
    if (!hoursOk || !minutesOk || hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

bool CalendarLayoutForm::isInvalidTime(const QString& text) {
    // A blank text is accepted because draft() turns it into "no time".
    return !text.trimmed().isEmpty() && !normalizeTime(text);
}

CalendarViewMeta CalendarLayoutForm::applied(const CalendarViewMeta& view, const CalendarLayoutDraft& draft) {
    CalendarViewMeta::Changes changes;
    changes.defaultMode = draft.defaultMode;
    changes.workdayStartTime = draft.workdayStartTime;
    changes.workdayEndTime = draft.workdayEndTime;
    changes.slotMinutes = draft.slotMinutes;
    changes.settingsJson = std::optional<QString>(draft.settings.toJsonString());
    return view.copyWith(changes);
}

CalendarLayoutDraft CalendarLayoutForm::draft() const {
    CalendarLayoutDraft draft;
    draft.defaultMode = m_defaultMode;
    draft.settings = m_settings.copyWith(CalendarDayLayout::Timeline, std::nullopt, CalendarMonthLayout::MonthGrid,
                                         CalendarYearLayout::MonthCards);
    // Unreadable text becomes none here, just like a blank one; isInvalidTime tells the two apart.
    draft.workdayStartTime = normalizeTime(m_startText);
    draft.workdayEndTime = normalizeTime(m_endText);
    draft.slotMinutes = m_slotMinutes;
    return draft;
}

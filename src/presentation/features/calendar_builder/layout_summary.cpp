/*
 * Turns a view into seven caption and value pairs and lays them out as small blocks that wrap.
 * Everything is built once in the constructor, so showing a changed view takes a new card. The
 * value texts are also kept in display order, which is what value() reads.
 */
#include "presentation/features/calendar_builder/layout_summary.h"

#include "domain/meta/calendar_layout_settings.h"
#include "presentation/features/calendar_builder/calendar_builder_texts.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace {

constexpr int kEntryWidth = 180;

}  // namespace

LayoutSummary::LayoutSummary(const CalendarViewMeta& view, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("calendarLayoutSummary"));
    setFrameShape(QFrame::StyledPanel);
    setBackgroundRole(QPalette::AlternateBase);
    // Without this the background role set above would not be painted.
    setAutoFillBackground(true);
    // The week, week start, month and year entries come from this JSON; mode, step and range come
    // from the view's own fields.
    const CalendarLayoutSettings settings = CalendarLayoutSettings::fromJsonString(view.settingsJson);
    // Each end falls back separately: no start time and an end of 17:00 give "09:00 - 17:00".
    const QString range = view.workdayStartTime.value_or(QStringLiteral("09:00")) + QStringLiteral(" - ") +
                          view.workdayEndTime.value_or(QStringLiteral("18:00"));
    // The order here fixes the positions that value() takes; an entry put in the middle shifts
    // those after it.
    const std::pair<QString, QString> shownEntries[] = {
        {tr("Mode"), CalendarBuilderTexts::modeLabel(view.defaultMode)},
        {tr("Week"), CalendarBuilderTexts::weekLayoutLabel(settings.weekLayout)},
        {tr("Week starts"), CalendarBuilderTexts::weekStartLabel(settings.weekStartMode)},
        {tr("Month"), CalendarBuilderTexts::monthLayoutLabel(settings.monthLayout)},
        {tr("Year"), CalendarBuilderTexts::yearLayoutLabel(settings.yearLayout)},
        {tr("Step"), tr("%1 min").arg(view.slotMinutes)},
        {tr("Range"), range},
    };
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(16, 12, 16, 12);
    auto* entries = new QWidget(this);
    frame->addWidget(entries);
    auto* flow = new FormFlowLayout(12, 12, entries);
    for (const auto& [label, value] : shownEntries) {
        auto* entry = new QWidget(entries);
        entry->setObjectName(QStringLiteral("calendarSummaryChip"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto* caption = new QLabel(label, entry);
        caption->setForegroundRole(QPalette::PlaceholderText);
        auto* shown = new QLabel(value, entry);
        shown->setObjectName(QStringLiteral("calendarSummaryValue"));
        shown->setWordWrap(true);
        QFont font = shown->font();
        font.setWeight(QFont::DemiBold);
        shown->setFont(font);
        column->addWidget(caption);
        column->addWidget(shown);
        // An entry is 180 wide but never wider than its row: a row of 500 gives 180, a row of 120
        // gives 120.
        flow->addWidget(entry, [](double row) { return std::min<double>(kEntryWidth, row); });
        m_values << value;
    }
}

// A position out of range gives an empty string.
QString LayoutSummary::value(int entry) const { return m_values.value(entry); }

/*
 * Adapts the calendar view to the browser's CalendarPane: inputs are copied field by field into
 * the view's own struct, and the callbacks are handed on to the view. The pane itself keeps
 * nothing but the view.
 */
#include "presentation/features/shell/entity_calendar_pane.h"

#include "presentation/features/calendar/calendar_readonly_view.h"

#include <QVBoxLayout>

EntityCalendarPane::EntityCalendarPane(PreferenceStore& prefs, QWidget* parent)
    : QWidget(parent), m_view(new CalendarReadonlyView(prefs, &DateTimeValue::nowLocal, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

CalendarPaneFactory EntityCalendarPane::factory(PreferenceStore& prefs) {
    // The factory holds `prefs` by reference, so the store must outlive it.
    return [&prefs](QWidget* parent) -> CalendarPane* { return new EntityCalendarPane(prefs, parent); };
}

void EntityCalendarPane::setInputs(const CalendarPaneInputs& inputs) {
    CalendarViewInputs viewInputs;
    viewInputs.reads = inputs.reads;
    // The view takes a registry by value; a null pointer becomes an empty registry.
    viewInputs.registry = inputs.registry ? *inputs.registry : MetaRegistry();
    viewInputs.dataRefresh = inputs.dataRefresh;
    viewInputs.stateScope = inputs.stateScope;
    viewInputs.activeEntityKey = inputs.activeEntityKey;
    viewInputs.stoppedFormulas = inputs.stoppedFormulas;
    m_view->setInputs(std::move(viewInputs));
}

void EntityCalendarPane::setCallbacks(RecordTap onRecordTap, CreateAt onCreateAt) {
    m_view->onRecordTap = std::move(onRecordTap);
    m_view->onCreateAt = std::move(onCreateAt);
}

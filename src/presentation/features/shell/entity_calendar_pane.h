#pragma once

#include "presentation/features/entity_browser/calendar_pane.h"

#include <QWidget>

class CalendarReadonlyView;
class PreferenceStore;

// The calendar screen placed in the entity browser's calendar mode: the
// calendar feature's read-only view behind the browser's CalendarPane. The
// browser knows only the interface; the application composes the two
// features here.
class EntityCalendarPane : public QWidget, public CalendarPane {
    Q_OBJECT
public:
    EntityCalendarPane(PreferenceStore& prefs, QWidget* parent = nullptr);

    // A factory the browser page takes, making panes over `prefs`.
    static CalendarPaneFactory factory(PreferenceStore& prefs);

    QWidget* widget() override { return this; }
    void setInputs(const CalendarPaneInputs& inputs) override;
    void setCallbacks(RecordTap onRecordTap, CreateAt onCreateAt) override;

    CalendarReadonlyView* view() const { return m_view; }

private:
    CalendarReadonlyView* m_view;
};

#pragma once

#include <QWidget>

// The calendar configuration, the page of /builder/calendars.
// An empty page for now.
class CalendarBuilderPage : public QWidget {
    Q_OBJECT
public:
    explicit CalendarBuilderPage(QWidget* parent = nullptr);
};

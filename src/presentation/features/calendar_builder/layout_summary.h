#pragma once

#include "domain/meta/calendar_meta.h"

#include <QFrame>
#include <QStringList>

// A card with a view's layout at a glance: mode, week, week start, month,
// year, step and business day range, seven entries that wrap.
class LayoutSummary : public QFrame {
    Q_OBJECT
public:
    explicit LayoutSummary(const CalendarViewMeta& view, QWidget* parent = nullptr);

    // The shown value of an entry by its position (0: mode ... 6: range).
    QString value(int entry) const;

private:
    QStringList m_values;
};

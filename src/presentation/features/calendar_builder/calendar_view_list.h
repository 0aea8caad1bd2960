#pragma once

#include "domain/meta/calendar_meta.h"

#include <QListWidget>

// The calendar views of the wide layout: per row the name, the source count
// and grid step, and a menu with "Rename" and "Delete". The selected view's
// row is highlighted; clicking a row or moving with the arrow keys selects
// its view. F2 renames and Delete deletes the current row's view.
class CalendarViewList : public QListWidget {
    Q_OBJECT
public:
    explicit CalendarViewList(QWidget* parent = nullptr);

    // Shows the views with the given one selected; no signal.
    void setViews(const QList<CalendarViewMeta>& views, const std::optional<qint64>& selectedId);

signals:
    void viewChosen(qint64 viewId);
    void renameRequested(const CalendarViewMeta& view);
    void deleteRequested(const CalendarViewMeta& view);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* rowWidget(const CalendarViewMeta& view);
    // The selected row's texts in the highlight's text colour.
    void recolourRows();

    QList<CalendarViewMeta> m_views;
    bool m_filling = false;
};

#pragma once

#include <QStringList>
#include <QTimer>
#include <QWidget>

// The tooltip of an event tile: the event's lines on a rounded box of the
// theme's surface, placed above the tile when there is room (below
// otherwise) and kept 12 px from the window's edges. One per grid; it shows
// one tile's lines at a time.
class EventHoverTooltip : public QWidget {
public:
    // Rest time of the pointer before the tooltip opens, and how long it
    // stays after a long press.
    static constexpr int kHoverDelayMs = 350;
    static constexpr int kLongPressShowMs = 8000;

    explicit EventHoverTooltip(QWidget* owner);

    // Shows `lines` for the tile `tileRect` of `anchor` (in its
    // coordinates); for `durationMs` when above 0, else until hidden.
    void showLines(QWidget* anchor, const QRect& tileRect, const QStringList& lines, int durationMs = 0);

    const QStringList& lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_lines;
    QTimer m_hideTimer;
};

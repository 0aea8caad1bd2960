#pragma once

#include <QColor>
#include <QHeaderView>
#include <QList>
#include <QTimer>

#include <optional>

// The header row of the record grid: "№" over the number cell, then per
// shown column its label (cut with an ellipsis, with a tooltip after 400 ms)
// and its state icons, the accent highlight of a filtered, grouped or
// totalled column, and at the right end of each column an 18-pixel resize
// handle. Sections: 0 the number cell, 1..n the shown columns, n+1 the right
// margin.
class GridHeaderView : public QHeaderView {
    Q_OBJECT
public:
    struct ColumnState {
        QString label;
        bool filtered = false;
        bool grouped = false;
        // The column's sort direction, true ascending.
        std::optional<bool> sortAscending;
        bool totalled = false;
    };

    static constexpr int kHandleWidth = 18;
    static constexpr int kIconSize = 14;
    static constexpr int kIconGap = 4;
    static constexpr int kTooltipDelayMs = 400;
    static QColor accentColour() { return QColor(0x67, 0x3A, 0xB7); }

    explicit GridHeaderView(QWidget* parent = nullptr);

    void setColumnStates(QList<ColumnState> states);
    const QList<ColumnState>& columnStates() const { return m_states; }
    void setBackground(const QColor& colour);

    // Where a press at `x` (viewport pixels) falls.
    enum class Part { None, Number, Label, Handle, Margin };
    Part partAt(int x, int* shownColumn = nullptr) const;

signals:
    // A press on the label part of a shown column, at the pointer.
    void labelPressed(int shownColumn, const QPoint& globalPosition);
    // A horizontal move of a resize drag on a shown column's handle.
    void resizeDragged(int shownColumn, double dx);
    // The resize drag ended.
    void resizeFinished();

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void paintIcons(QPainter* painter, QRect area, const ColumnState& state) const;
    int iconsWidth(const ColumnState& state) const;
    void showTooltip();

    QList<ColumnState> m_states;
    QColor m_background;
    std::optional<int> m_dragColumn;
    double m_lastDragX = 0.0;
    QTimer m_tooltipTimer;
    int m_tooltipColumn = -1;
    QPoint m_tooltipPosition;
};

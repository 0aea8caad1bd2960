#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

// The header row of the week and resource-day grids: "Time" over the time
// column and one box per column with its label; a today box wears the
// accent colours. With onOpenColumn set a click (or Enter on the focused
// box) on a box calls it with the box's index.
class TimeGridHeader : public QWidget {
public:
    static constexpr int kHeight = 58;

    explicit TimeGridHeader(QWidget* parent = nullptr);

    // `todayColumn` is -1 when no column is today; `maxLines` is 1 or 2.
    void setColumns(QStringList labels, int todayColumn, int maxLines);
    void setGeometryOf(double timeColumnWidth, double columnWidth);
    std::function<void(int column)> onOpenColumn;

    // A column's box in the header's coordinates.
    QRectF boxRect(int column) const;
    const QStringList& labels() const { return m_labels; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    QStringList m_labels;
    int m_todayColumn = -1;
    int m_maxLines = 1;
    int m_focusedColumn = 0;
    double m_timeColumnWidth = 76;
    double m_columnWidth = 148;
};

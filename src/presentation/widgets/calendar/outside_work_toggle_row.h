#pragma once

#include <QWidget>

#include <functional>

// The row that opens and closes an outside-working-time section: a line on
// each side of a pill holding an arrow and the section's event count. A
// click anywhere on the row, or Enter or Space, calls onToggle with the
// negated expansion; hovering the pill shows "title: count".
class OutsideWorkToggleRow : public QWidget {
public:
    static constexpr int kHeight = 28;

    explicit OutsideWorkToggleRow(bool isBefore, QWidget* parent = nullptr);

    void setState(const QString& title, int count, bool expanded);
    std::function<void(bool expanded)> onToggle;

    int count() const { return m_count; }
    bool expanded() const { return m_expanded; }
    // The pill in the row's coordinates.
    QRect pillRect() const;
    // Up or down, as the arrow points.
    bool arrowPointsUp() const { return m_isBefore != m_expanded; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void toggle();

    bool m_isBefore;
    QString m_title;
    int m_count = 0;
    bool m_expanded = false;
};

#pragma once

#include <QWidget>

// The badge of a month day cell's events scrolled out of sight: "+n" in a
// small rounded box. It lets the pointer through to the list below.
class MonthOverflowIndicator : public QWidget {
public:
    explicit MonthOverflowIndicator(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return m_count; }
    QString text() const { return QStringLiteral("+%1").arg(m_count); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont badgeFont() const;

    int m_count = 0;
};

#pragma once

#include <QTimer>
#include <QWidget>

// A small turning progress ring in a given colour, for a button whose
// operation runs.
class BusyRing : public QWidget {
public:
    explicit BusyRing(QWidget* parent = nullptr);

    void setColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer m_timer;
    QColor m_colour;
    int m_angle = 0;
};

#pragma once

#include <QWidget>

// One line of text cut with an ellipsis at the widget's width, aligned as
// asked; it takes no minimum width of its own.
class ElidedLine : public QWidget {
public:
    explicit ElidedLine(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    // The text as painted at the current width.
    QString shownText() const;
    void setAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment = Qt::AlignCenter;
};

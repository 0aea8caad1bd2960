#pragma once

#include <QPushButton>

// A push button whose label stays on one line and is cut with an ellipsis
// when the button is narrower than the label; the full label is its
// tooltip then.
class ElidedPushButton : public QPushButton {
    Q_OBJECT
public:
    explicit ElidedPushButton(const QString& text, QWidget* parent = nullptr);

    QString fullText() const { return m_fullText; }
    // The label as painted now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_fullText;
};

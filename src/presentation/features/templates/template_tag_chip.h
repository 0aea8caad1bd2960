#pragma once

#include <QColor>
#include <QLabel>

#include <optional>

// The small label of a template card: its text in a pill. Without a colour
// of its own it takes the theme's highest surface container colour (the
// alternate base of the palette); the text takes a colour that reads on the
// fill.
class TemplateTagChip : public QLabel {
    Q_OBJECT
public:
    explicit TemplateTagChip(const QString& text, std::optional<QColor> colour = std::nullopt,
                             QWidget* parent = nullptr);

    const std::optional<QColor>& colour() const { return m_colour; }
    // The fill as drawn now.
    QColor fill() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<QColor> m_colour;
};

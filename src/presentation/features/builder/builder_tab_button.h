#pragma once

#include <QPointer>
#include <QPushButton>

#include <functional>

// A tab of the builder: a text button whose label is semi-bold in the
// theme's primary colour while its tab is shown, normal weight in the text
// colour otherwise. Without a press action it is disabled.
class BuilderTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit BuilderTabButton(QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // None disables the button.
    void setOnPressed(std::function<void()> onPressed);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    void watchParent();

    bool m_selected = false;
    bool m_restyling = false;
    QPointer<QWidget> m_watched;
    std::function<void()> m_onPressed;
};

#pragma once

#include <QWidget>

// The body of a template update dialog: wrapped lines laid out at the width
// the dialog gives them. Its size hints are that width and the height its
// layout needs there, so that the dialog around it (and the scrolling frame
// it sits in) is as tall as the lines, no taller.
class TemplateUpdateBody : public QWidget {
public:
    explicit TemplateUpdateBody(QWidget* parent = nullptr) : QWidget(parent) {}

    // The width the lines wrap at; 0 leaves the hints to the layout.
    void setLayoutWidth(int width);
    int layoutWidth() const { return m_width; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int heightAtLayoutWidth() const;

    int m_width = 0;
};

#pragma once

#include <QProxyStyle>

// The app's widget style: Fusion, with the edge of check boxes and radio
// buttons drawn in the palette's outline colour (QPalette::Mid). Fusion
// draws that edge as the window colour darkened, which on a dark window
// all but vanishes and on a light one stays faint.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

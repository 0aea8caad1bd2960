/*
 * Draws icons in code by running the same paint function on two pixmaps, one per scale.
 */
#include "presentation/utils/painted_icon.h"

#include <QPixmap>

#include <algorithm>

QIcon paintedIcon(int size, const std::function<void(QPainter&)>& paint) {
    QIcon icon;
    for (const qreal scale : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * scale);
        // With the ratio set, painting stays in logical units: size 24 gives pixmaps of 24 and 48
        // pixels, both drawn as 24 wide.
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPen iconStrokePen(const QColor& color, int size) {
    // Size 24 gives a width of 2; below 18 the minimum of 1.5 holds.
    return QPen(color, std::max(1.5, size / 12.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

QIcon strokedIcon(int size, const QColor& color, const std::function<void(QPainter&)>& paint) {
    return paintedIcon(size, [&](QPainter& p) {
        p.setPen(iconStrokePen(color, size));
        p.setBrush(Qt::NoBrush);
        paint(p);
    });
}

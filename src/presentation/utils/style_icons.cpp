/*
 * Looks an icon up by style, then by kind and layout direction, in a static cache, asking the
 * style only on a miss.
 */
#include "presentation/utils/style_icons.h"

#include <QGuiApplication>
#include <QHash>

QIcon StyleIcons::standard(const QStyle* style, QStyle::StandardPixmap which) {
    static QHash<const QStyle*, QHash<int, QIcon>> cache;
    auto styleIt = cache.find(style);
    if (styleIt == cache.end()) {
        // A later style may be given the same address.
        QObject::connect(style, &QObject::destroyed, qApp, [style] { cache.remove(style); });
        styleIt = cache.insert(style, {});
    }
    // The direction takes the low bit: kind 5 gives 10 left to right and 11 right to left.
    const int key = int(which) * 2 + (QGuiApplication::isRightToLeft() ? 1 : 0);
    if (const auto it = styleIt->constFind(key); it != styleIt->constEnd()) return *it;
    const QIcon icon = style->standardIcon(which);
    styleIt->insert(key, icon);
    return icon;
}

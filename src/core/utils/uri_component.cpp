#include "core/utils/uri_component.h"

#include <QUrl>

QString encodeUriComponent(const QString& text) {
    // QUrl keeps letters, digits and -._~ unescaped; the rest is added here.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

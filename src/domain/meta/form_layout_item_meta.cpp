/*
 * Maps form item kinds to their stored words and back; the log text is built from the stored word.
 */
#include "domain/meta/form_layout_item_meta.h"

QString storedName(FormLayoutItemKind kind) {
    // A kind other than Tab is written as "divider", so a new enumerator needs its own case here.
    return kind == FormLayoutItemKind::Tab ? QStringLiteral("tab") : QStringLiteral("divider");
}

std::optional<FormLayoutItemKind> formLayoutItemKindFromString(const QString& text) {
    const QString kind = text.trimmed().toLower();
    if (kind == QLatin1String("divider")) return FormLayoutItemKind::Divider;
    if (kind == QLatin1String("tab")) return FormLayoutItemKind::Tab;
    return std::nullopt;
}

QString toString(FormLayoutItemKind kind) { return QStringLiteral("FormLayoutItemKind.") + storedName(kind); }

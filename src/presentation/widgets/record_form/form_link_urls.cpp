/*
 * Turns stored field text into a URL to open, or into none as soon as a check fails. Both methods
 * take their text from FormValueRules and then judge it themselves, because that step accepts any
 * text that is not blank.
 */
#include "presentation/widgets/record_form/form_link_urls.h"

#include "presentation/widgets/record_form/form_value_rules.h"

std::optional<QUrl> FormLinkUrls::mailUrl(const QString& text) {
    const std::optional<QString> address = FormValueRules::normalizeMail(text);
    if (!address) return std::nullopt;
    for (const QChar c : *address) {
        if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('?') ||
            c == QLatin1Char('&') || c == QLatin1Char('<') || c == QLatin1Char('>') ||
            c.category() == QChar::Other_Control)
            return std::nullopt;
    }
    const qsizetype at = address->indexOf(QLatin1Char('@'));
    // An index of -1 means no "@" and 0 an empty first part. Differing first and last positions
    // mean several: "a@b@c" gives 1 and 3.
    if (at <= 0 || at != address->lastIndexOf(QLatin1Char('@')) || at == address->size() - 1) return std::nullopt;
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // Encoded by hand: QUrl leaves "%" and "#" of a decoded path as they are,
    // which a mail client would read as escapes or a fragment.
    url.setPath(QString::fromLatin1(QUrl::toPercentEncoding(*address, "@!$'()*+-._~")), QUrl::StrictMode);
    if (!url.isValid() || url.hasQuery() || url.hasFragment()) return std::nullopt;
    return url;
}

std::optional<QUrl> FormLinkUrls::linkUrl(const QString& text) {
    const std::optional<QString> link = FormValueRules::normalizeLink(text);
    if (!link) return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    return url;
}

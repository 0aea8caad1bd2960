#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The addresses the record form's link and mail buttons open. Stored text
// is data, so it may only ever name one web page or one recipient.
class FormLinkUrls {
public:
    // A "mailto" URL for exactly one address: the trimmed text with one "@",
    // a non-empty part on each side, and no blank, ",", ";", "?", "&", "<",
    // ">" or line break; the address percent-encoded, no query. None for
    // anything else (empty text included).
    static std::optional<QUrl> mailUrl(const QString& text);
    // The normalised link (see FormValueRules::normalizeLink) when it parses
    // in strict mode as an http or https URL with a host; none otherwise.
    static std::optional<QUrl> linkUrl(const QString& text);
};

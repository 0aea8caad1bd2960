#include "core/utils/elided_quote.h"

#include <algorithm>

namespace {

constexpr QChar kEllipsis(0x2026);

}  // namespace

QString ElidedQuote::of(QStringView text, qsizetype maxChars) {
    if (maxChars < 1) maxChars = 1;
    if (text.size() <= maxChars) return text.toString();
    qsizetype head = maxChars - 1;
    if (head > 0 && text.at(head - 1).isHighSurrogate()) --head;
    QString out;
    out.reserve(head + 1);
    out.append(text.first(head));
    out.append(kEllipsis);
    return out;
}

QString ElidedQuote::ofUtf8(QByteArrayView utf8, qsizetype maxChars) {
    if (maxChars < 1) maxChars = 1;
    // A character takes at most four bytes: a head of this many bytes, cut
    // back to where a character begins, still holds more than `maxChars`
    // characters, so the cut below decides as over the whole text.
    const qsizetype headBytes = (maxChars + 2) * 4;
    if (utf8.size() <= headBytes) return of(QString::fromUtf8(utf8), maxChars);
    // Cut where a character begins, so that the head decodes cleanly; bytes
    // that are not UTF-8 are cut where they lie.
    qsizetype cut = headBytes;
    while (cut > headBytes - 3 && (static_cast<unsigned char>(utf8.at(cut)) & 0xC0) == 0x80) --cut;
    return of(QString::fromUtf8(utf8.first(cut)), maxChars);
}

QString ElidedQuote::message(QStringView text) {
    QString out;
    out.reserve(std::min(text.size(), kMessageChars + 1));
    qsizetype i = 0;
    while (i < text.size() && out.size() <= kMessageChars) {
        qsizetype end = i;
        const bool space = text.at(i).isSpace();
        while (end < text.size() && text.at(end).isSpace() == space) ++end;
        const QStringView run = text.sliced(i, end - i);
        out.append(space ? run.first(std::min(run.size(), kQuoteChars)).toString() : of(run));
        i = end;
    }
    return of(out, kMessageChars);
}

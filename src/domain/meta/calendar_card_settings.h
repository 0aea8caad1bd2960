#pragma once

#include "domain/meta/meta_json.h"

#include <QString>
#include <QStringList>

#include <optional>

// The fields an event card of a calendar source shows
// (calendar_source.card_json). Each list holds field paths: a field name of
// the source's entity, or a lookup path ("client.city"). The first four say
// which fields form the title, the subtitle, the compact line and the
// badges; labelFields says which of those show their label before the value.
// Stored as a JSON object with "title_fields", "subtitle_fields",
// "compact_fields", "badge_fields" and "label_fields", in this order, each an
// array of strings.
struct CalendarCardSettings {
    QStringList titleFields;
    QStringList subtitleFields;
    QStringList compactFields;
    QStringList badgeFields;
    QStringList labelFields;

    MetaJson::Json toJson() const;
    QString toJsonString() const;
    // Lenient: a blank or malformed text, or JSON that is not an object, gives
    // five empty lists. Each member on its own: a missing member or one that
    // is not an array is empty; of an array, nulls are dropped, every other
    // element is taken as its trimmed text, empty texts are dropped, order
    // and repeats kept.
    static CalendarCardSettings fromJsonString(const std::optional<QString>& text);

    // No title, subtitle, compact or badge field (label fields alone show
    // nothing).
    bool isEmpty() const;

    bool operator==(const CalendarCardSettings&) const = default;
};

/*
 * Turns a stored value into its cell text by the field's format name, and edited text back into a
 * number. The two number formats take their separators from a locale looked up once per thread and
 * tag; masking and plain text need none.
 */
#include "presentation/utils/display_format.h"

#include "core/utils/money_format.h"
#include "core/utils/secret_mask.h"

#include <QHash>
#include <QLocale>

namespace {

// One locale per tag and thread: grid cells are formatted on the UI thread,
// exports and previews may format on a worker.
const QLocale& localeFor(const QString& tag) {
    thread_local QHash<QString, QLocale> locales;
    auto it = locales.constFind(tag);
    if (it == locales.constEnd()) it = locales.insert(tag, moneyLocale(tag));
    // The reference points into this thread's hash, where a later insert may move the entries, so
    // callers use it at once and do not keep it.
    return *it;
}

QString valueText(const QVariant& value) { return value.isNull() ? QString() : value.toString(); }

}  // namespace

QString maskSecretText(const QString& secret) { return secretMask(secret); }

QString formatDisplayValue(const QString& format, const QVariant& value, const QString& locale) {
    if (format == QLatin1String("money")) return formatMoney(value, localeFor(locale));
    if (format == QLatin1String("int_sep")) return formatIntSep(value, localeFor(locale));
    if (format == QLatin1String("pass")) return maskSecretText(valueText(value));
    return valueText(value);
}

QString stripDisplayValue(const QString& format, const QString& text, const QString& locale) {
    if (format != QLatin1String("money") && format != QLatin1String("int_sep")) return text;
    if (localeFor(locale).decimalPoint() == QLatin1String(",")) return stripMoney(text);
    QString number;
    number.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace() && c != QLatin1Char(',')) number += c;
    return number;
}

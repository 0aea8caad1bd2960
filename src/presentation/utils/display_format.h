#pragma once

#include <QString>
#include <QVariant>

// How a field's value is shown when the field carries a display format. The
// stored value never changes; only its text does. Formats compare exactly
// ("Money" is no format): callers trim the stored format first.
//
// These run for every visible grid cell and total, so they build no locale
// and no pattern per call: each thread keeps one QLocale per locale tag.

// The display text of a stored value:
// - "money": the number (or numeric text) grouped and with the decimal mark
//   of the locale, at most three fraction digits (formatMoney);
// - "int_sep": the same, rounded to an integer (formatIntSep);
// - "pass": the secret's mask (maskSecretText);
// - anything else ("link", "mail", no format, an unknown one): the value's
//   text.
// Null shows as "", and a value the format cannot read (a text that is no
// number, NaN, infinity) as its text. A blank locale tag counts as "en".
QString formatDisplayValue(const QString& format, const QVariant& value, const QString& locale);

// Edited display text back to text that reads as a number, for "money" and
// "int_sep"; other formats return the text unchanged. `locale` is the tag the
// text was shown in: where the locale's decimal mark is "," (as in "ru") the
// text goes through stripMoney (white space, U+00A0 and U+202F dropped, ","
// read as "."); otherwise (as in "en") white space and "," are dropped and
// "." stays the decimal point, so a shown 1,234.6 reads 1234.6.
QString stripDisplayValue(const QString& format, const QString& text, const QString& locale);

// A secret shown as a row of "*": one per character, at least 6 and at most
// 24, so the row tells little about the length; "" for an empty secret.
// Every place that shows a secret value in a label masks it with this.
QString maskSecretText(const QString& secret);

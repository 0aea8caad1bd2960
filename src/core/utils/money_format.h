#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

// Grouped numbers of money fields and of integer fields shown with
// separators. `locale` is a language tag such as "ru" or "en_US"; a blank or
// unknown tag formats as "en".

// Removes every whitespace character (blanks, U+00A0, U+202F, tabs) and turns
// every "," into "." so that "12 000,50" reads as a plain decimal 12000.50.
// Anything else, a currency mark included, is kept.
QString stripMoney(const QString& text);

// A number as is; a text with its blanks (U+0020) removed and "," read as "."
// when it then reads as a decimal number (exponent allowed). The number is
// rounded to an integer, halves away from zero, and grouped as the locale
// groups digits: 12,000 in "en", 12 000 in "ru". Anything else, a text that
// does not read and a number that is not finite come back as their text
// (the empty text for null).
QString formatIntSep(const QVariant& value, const QString& locale);

// As formatIntSep without the rounding: at most three fraction digits,
// trailing zeros dropped (1,234.5 in "en", 1 234,5 in "ru").
QString formatMoney(const QVariant& value, const QString& locale);

// The locale the helpers format in for a tag: a blank or unknown tag gives
// "en". Building a QLocale is far dearer than formatting one number, so
// callers that format many values keep this and use the overloads below.
QLocale moneyLocale(const QString& tag);

// formatIntSep and formatMoney in a locale from moneyLocale.
QString formatIntSep(const QVariant& value, const QLocale& locale);
QString formatMoney(const QVariant& value, const QLocale& locale);

#pragma once

#include <QString>

// `text` as a URI component: its UTF-8 bytes, each one but the ASCII letters,
// digits and - _ . ! ~ * ' ( ) written as "%" and two upper-case hex digits
// (a blank is %20, a colon %3A, a backslash %5C).
QString encodeUriComponent(const QString& text);

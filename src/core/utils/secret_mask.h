#pragma once

#include <QString>

// The mask shown in place of a secret: one "*" per character, at least 6 and
// at most 24; an empty secret shows nothing.
QString secretMask(const QString& secret);

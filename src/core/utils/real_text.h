#pragma once

#include <QString>

#include <cstddef>

// The plain text of a floating-point number, the one form the app writes
// everywhere (grid totals and group keys, the database content hash, CSV
// exports): the fewest significant digits that read back as the same
// double; positional notation with at least one fractional digit ("3.0",
// "0.000001", "100000000000000000000.0") while the magnitude is at least
// 1e-6 and below 1e21, otherwise exponent notation with the exponent's sign
// always written and no leading zeros ("1e+21", "1.5e-7"); "-0.0" for
// negative zero, "NaN", "Infinity" and "-Infinity".

// Room enough for any text writeRealText produces.
inline constexpr std::size_t kRealTextCapacity = 64;

// Writes the text into `out` (at least kRealTextCapacity bytes, Latin-1)
// and returns its length.
std::size_t writeRealText(double value, char* out);

QString shortestRealText(double value);

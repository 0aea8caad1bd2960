#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

#include <optional>

// The running sum of one totals column, exact however it was reached: a
// sum from which values were taken away again (a patched row) reads as the
// sum of the values it holds now, counted afresh.
//
// Integers add up as an exact 64-bit integer while only integers are
// counted and no step leaves the 64-bit range; from the step that would
// overflow on, the sum goes on in floating point. A floating-point value
// with at most kMaxDecimals decimals (its shortest decimal form) is counted
// as that decimal, exactly, so the sum of 0.1 and 0.2 is 0.3 and shows no
// binary noise; any other floating-point value is added in floating point.
// The sum is an integer again once every floating-point value counted has
// been taken away.
class GridTotal {
public:
    static constexpr int kMaxDecimals = 9;

    // A summand: an integer or a floating-point number; a floating-point
    // number that is a decimal of at most kMaxDecimals decimals carries
    // them (`decimals`, and `scaled` = the number times ten to them).
    struct Number {
        bool isInteger = true;
        qint64 integer = 0;
        double real = 0.0;
        int decimals = -1;
        qint64 scaled = 0;

        double toDouble() const { return isInteger ? static_cast<double>(integer) : real; }
    };

    // How a cell value counts: a number as it is; a text with every blank
    // dropped and every comma read as a point, as an integer, else as a
    // floating-point number; nothing for anything else (null, a blob, a text
    // that reads as no number, or as infinity or NaN).
    static std::optional<Number> parse(const SqlValue& value);
    // A floating-point summand with its decimals, when it has at most
    // kMaxDecimals of them.
    static Number real(double value);

    // Adds or takes away a cell value; a value that does not count changes
    // nothing.
    void add(const SqlValue& value);
    void subtract(const SqlValue& value);
    void add(const Number& number);
    void subtract(const Number& number);
    // Adds the values another sum counted (a subgroup into its group).
    void add(const GridTotal& other);

    bool isInteger() const { return !m_overflowed && m_reals == 0; }
    // The sum: the integer, or the nearest floating-point number.
    Number value() const;

    // The plain text: an integer in decimal; a floating-point sum as the
    // decimal it is, with no more decimals than its values have and at
    // least one ("3.0"), or, when a value was no short decimal, in its
    // shortest round-trip form.
    QString text() const;
    // The sum as a variant for display formats: qint64 or double.
    QVariant toVariant() const;

    bool operator==(const GridTotal& other) const;

private:
    void addInteger(qint64 integer, bool negate);
    void addReal(const Number& number, bool negate);
    // The exact decimal sum (scaled by ten to m_scale), when every value
    // counted is one.
    std::optional<__int128> exactScaled() const;
    double toDouble() const;

    qint64 m_integer = 0;
    bool m_overflowed = false;
    // The floating-point values counted now.
    qint64 m_reals = 0;
    // The short decimals among them, as one sum scaled by ten to m_scale.
    __int128 m_scaled = 0;
    int m_scale = 0;
    // The others (and everything from an integer overflow on), in floating
    // point; reset to zero once none is counted.
    double m_inexact = 0.0;
    qint64 m_inexactCount = 0;
};

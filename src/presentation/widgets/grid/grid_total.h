#pragma once

#include "data/sqlite/sql_value.h"

#include <QString>

#include <optional>

// The running sum of one totals column. It stays an exact 64-bit integer
// while only integers are added and no step leaves the 64-bit range; from a
// floating-point value on, or from the step that would overflow, it goes on
// in floating point.
class GridTotal {
public:
    // A summand: an integer or a floating-point number.
    struct Number {
        bool isInteger = true;
        qint64 integer = 0;
        double real = 0.0;

        double toDouble() const { return isInteger ? static_cast<double>(integer) : real; }
    };

    // How a cell value counts: a number as it is; a text with every blank
    // dropped and every comma read as a point, as an integer, else as a
    // floating-point number; nothing for anything else (null, a blob, a text
    // that reads as no number, or as infinity or NaN).
    static std::optional<Number> parse(const SqlValue& value);

    // Adds or takes away a cell value; a value that does not count changes
    // nothing.
    void add(const SqlValue& value);
    void subtract(const SqlValue& value);
    void add(const Number& number);
    void subtract(const Number& number);

    bool isInteger() const { return m_sum.isInteger; }
    const Number& value() const { return m_sum; }

    // The plain text: an integer in decimal, a floating-point number in its
    // shortest round-trip form with ".0" for an integral one ("3.0").
    QString text() const;
    // The sum as a variant for display formats: qint64 or double.
    QVariant toVariant() const;

    bool operator==(const GridTotal& other) const;

private:
    Number m_sum;
};


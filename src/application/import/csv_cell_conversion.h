#pragma once

#include "data/sqlite/sql_table.h"
#include "data/sqlite/sql_value.h"
#include "domain/meta/field_type.h"

#include <QString>

// How the CSV import turns a cell's text into the value stored for a field
// of a given type, and when a new value counts as the stored one.
class CsvCellConversion {
public:
    // A blank cell and an unreadable one give null; never fails.
    //  - int: a whole number with an optional sign;
    //  - real: "," read as ".", exponent allowed;
    //  - text types: the trimmed text;
    //  - bool: 1, true, yes, да give 1 and 0, false, no, нет give 0 (any case);
    //  - date: any date parseDateFlexible reads, as 2024-03-05;
    //  - datetime: an ISO-8601 date or date-time, with milliseconds (and
    //    microseconds when given), in UTC with "Z" when the cell has a zone;
    //  - datetimeTz: the untrimmed cell in the zoned storage form.
    static SqlValue convert(FieldType type, const QString& cell);

    // Both empty (null or blank text), or both numbers of equal value, or
    // equal text forms (a stored 5 and a new "5" are the same).
    static bool sameValue(const SqlValue& stored, const SqlValue& value);
    // As sameValue, with the stored value a cell of `table`; an ASCII text
    // there is compared in place, without making a string of it.
    static bool sameValue(const SqlTable& table, qsizetype row, int column, const SqlValue& value);
    static bool isEmpty(const SqlValue& value);
};

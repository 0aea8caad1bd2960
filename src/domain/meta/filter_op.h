#pragma once

#include <QString>

// The comparison of one filter condition; ordered as listed. Stored by the
// enumerator's camel-case name ("eq", "inList", "isNotNull", ...).
enum class FilterOp { Eq, Ne, Lt, Lte, Gt, Gte, Like, InList, NotInList, IsNull, IsNotNull };

QString storedName(FilterOp op);
// IsNull and IsNotNull: the two comparisons that take no value.
inline bool isNullOp(FilterOp op) { return op == FilterOp::IsNull || op == FilterOp::IsNotNull; }
// Exact match of a stored name; an unknown name is Eq.
FilterOp filterOpFromString(const QString& text);
// "FilterOp.inList": for messages and logs, never stored.
QString toString(FilterOp op);

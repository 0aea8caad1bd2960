/*
 * Maps filter comparisons to their stored names and back by position in one array.
 */
#include "domain/meta/filter_op.h"

#include <array>

namespace {

// The order must be that of the enumerators: "inList" stands at index 7, the number of
// FilterOp::InList.
constexpr std::array<const char*, 11> kFilterOpNames{"eq",   "ne",     "lt",        "lte",    "gt",       "gte",
                                                     "like", "inList", "notInList", "isNull", "isNotNull"};

}  // namespace

QString storedName(FilterOp op) { return QLatin1String(kFilterOpNames.at(static_cast<size_t>(op))); }

FilterOp filterOpFromString(const QString& text) {
    for (size_t i = 0; i < kFilterOpNames.size(); ++i)
        if (text == QLatin1String(kFilterOpNames[i])) return static_cast<FilterOp>(i);
    return FilterOp::Eq;
}

QString toString(FilterOp op) { return QStringLiteral("FilterOp.") + storedName(op); }

#pragma once

#include <QString>

#include <optional>

// Whether a table or column name taken from stored metadata may be written
// into SQL text (always quoted as well): a Unicode letter or "_", then
// letters, digits or "_", in any script. Names that fail make the calendar
// and the booking checks pass over what uses them.
bool isSafeIdentifier(const QString& name);
// None, the empty text, or a safe identifier.
bool isAcceptableOptionalName(const std::optional<QString>& name);

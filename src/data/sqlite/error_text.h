#pragma once

#include <QString>

#include <exception>

// The one text a failure shows to the user: the error's own message without
// type prefixes ("Bad state: ", "Exception: "); for storage failures, their
// cause and the operation in the current language (SqliteException::
// userMessage, StorageLostError, StoredTextTooLong). Bounded as
// ElidedQuote::message bounds it, whatever the message quotes.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);

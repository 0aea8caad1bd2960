/*
 * Turns an exception into one bounded text for the user: its type picks the message, and the
 * result is then shortened as a whole. The exception_ptr form rethrows to regain the type and
 * joins the same path.
 */
#include "data/sqlite/error_text.h"

#include "core/errors/app_exception.h"
#include "core/errors/storage_error_messages.h"
#include "core/utils/elided_quote.h"
#include "data/repositories/stored_text_too_long.h"
#include "data/sqlite/sqlite_exception.h"
#include "data/sqlite/storage_lost_error.h"

namespace {

QString fullText(const std::exception& error) {
    // The first matching type wins, so the storage errors are tried before the general
    // AppException; what() serves only errors of none of these types.
    if (const auto* sqlite = dynamic_cast<const SqliteException*>(&error)) return sqlite->userMessage();
    if (dynamic_cast<const StorageLostError*>(&error))
        return StorageErrorMessages::current().databaseClosedUnreadable();
    if (const auto* tooLong = dynamic_cast<const StoredTextTooLong*>(&error)) return tooLong->userMessage();
    if (const auto* app = dynamic_cast<const AppException*>(&error)) return app->message();
    return ElidedQuote::ofUtf8(QByteArrayView(error.what()), ElidedQuote::kMessageChars);
}

}  // namespace

QString errorText(const std::exception& error) {
    // A message may quote what a file holds (SQLite's "no such column: ..."
    // names the stored column reference): the shown text is bounded.
    return ElidedQuote::message(fullText(error));
}

QString errorText(std::exception_ptr error) {
    // A null pointer means no failure; rethrowing it would be undefined.
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return StorageErrorMessages::current().unknownFailure();
    }
}

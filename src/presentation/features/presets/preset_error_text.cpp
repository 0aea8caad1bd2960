/*
 * Rethrows the stored exception to sort it by type, since an exception_ptr gives no direct access
 * to its content.
 */
#include "presentation/features/presets/preset_error_text.h"

#include "application/db/db_gate_state.h"
#include "core/errors/app_exception.h"

QString presetListErrorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        return e.message();
    } catch (...) {
        return failureText(std::current_exception());
    }
}

/*
 * Finds the messenger for a widget, writes the bar's plain text to that messenger's log and hands
 * the bar on for showing.
 */
#include "presentation/utils/logged_snack_bar.h"

#include "presentation/presentation_log_category.h"
#include "presentation/utils/snack_bar_log.h"
#include "presentation/utils/snack_bar_messenger.h"

SnackBarView* showLoggedSnackBar(const QWidget* context, const SnackBar& bar) {
    SnackBarMessenger* messenger = SnackBarMessenger::of(context);
    if (!messenger) {
        qCWarning(lcPresentation, "showLoggedSnackBar: no snack bar messenger above the given widget");
        return nullptr;
    }
    return showLoggedSnackBarOnMessenger(*messenger, bar);
}

SnackBarView* showLoggedSnackBarOnMessenger(SnackBarMessenger& messenger, const SnackBar& bar) {
    // Logged before showing; a messenger without a log still shows the bar.
    if (const SnackBarLog* log = messenger.log()) log->log(snackBarText(bar));
    return messenger.showSnackBar(bar);
}

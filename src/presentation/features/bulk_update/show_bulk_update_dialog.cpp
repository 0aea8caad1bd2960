#include "presentation/features/bulk_update/show_bulk_update_dialog.h"

#include "application/db/db_gate_state.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/bulk_update/bulk_update_dialog.h"
#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar.h"

#include <QPointer>

QCoro::Task<> showBulkUpdateDialog(QWidget* context, BulkUpdateTarget& controller) {
    try {
        (void)controller.activeMeta();
    } catch (...) {
        SnackBar bar(errorText(std::current_exception()));
        bar.floating = true;
        showLoggedSnackBar(context, bar);
        co_return;
    }
    // The dialog takes the rows of the table shown: while another table's
    // rows (or a read still running) stand in for them, it does not open.
    if (!controller.shownRowsCurrent()) {
        SnackBar bar(BulkUpdateTexts::rowsLoading());
        bar.floating = true;
        showLoggedSnackBar(context, bar);
        co_return;
    }
    auto* dialog = new BulkUpdateDialog(controller, context);
    const QPointer<BulkUpdateDialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    if (closed && watched) watched->deleteWhenIdle();
}

/*
 * Fills the shared guide frame with the steps for restoring the cloud link and reports whether the
 * confirm button was pressed. It neither unlinks nor opens the database list itself; ask() just
 * returns true to its caller.
 */
#include "presentation/features/shell/cloud_relink_dialog.h"

CloudRelinkDialog::CloudRelinkDialog(qint64 pending, QWidget* parent)
    : CloudGuideDialog({QStringLiteral("cloudRelinkDialog"), guideText(pending), QStringLiteral("cloudRelinkText"),
                        tr("Cancel"), tr("Open database list"), QStringLiteral("cloudRelinkOpenList")},
                       parent) {
    setWindowTitle(tr("Cloud: details"));
}

// The count is inserted after translation, so the lookup uses the text with its %1 mark; with 3
// pending, the last paragraph begins "Unconfirmed local changes: 3."
QString CloudRelinkDialog::guideText(qint64 pending) {
    return tr("The cloud link needs to be restored.\n\nOpen the database list, click the cloud icon next to this "
              "database and choose Unlink. The local database and its pending changes will remain on this device; "
              "the cloud copy will not be deleted.\n\nIf the cloud database is available, download it as a "
              "separate local copy and check its contents.\n\nAlternatively, you can publish the unlinked local "
              "database as a new cloud copy. This creates another cloud database; it does not replace the "
              "existing one.") +
           QStringLiteral("\n\n") +
           tr("Unconfirmed local changes: %1. They will remain in the log after unlinking.").arg(pending);
}

QCoro::Task<bool> CloudRelinkDialog::ask(QWidget* parent, qint64 pending) {
    return openAndAwait(new CloudRelinkDialog(pending, parent));
}

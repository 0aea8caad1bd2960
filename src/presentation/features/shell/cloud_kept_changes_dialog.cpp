/*
 * Fills the shared guide frame with the text about refused cloud changes and reports whether Set
 * aside was pressed. It changes no data itself; the answer goes back to the caller of ask().
 */
#include "presentation/features/shell/cloud_kept_changes_dialog.h"

// guideText() and tr() are static, so they can run here before the base class is constructed.
CloudKeptChangesDialog::CloudKeptChangesDialog(QWidget* parent)
    : CloudGuideDialog({QStringLiteral("cloudKeptChangesDialog"), guideText(), QStringLiteral("cloudKeptChangesText"),
                        tr("Cancel"), tr("Set aside"), QStringLiteral("cloudKeptChangesSetAside")},
                       parent) {
    setWindowTitle(tr("Cloud: details"));
}

QString CloudKeptChangesDialog::guideText() {
    return tr("Some changes received from the cloud could not be written to this database: its data refuses them "
              "(for example, another record here already has the same unique value). Every sync tries them again, "
              "and a newer change of the same record from the cloud is merged into them. Changing the record named "
              "in the details so that the cloud's values fit lets them in.") +
           QStringLiteral("\n\n") +
           tr("Set aside: this device stops trying these changes; they are kept in the database for reference. "
              "Until those records change again in the cloud, this database may differ from the cloud for them.");
}

// Made on the heap because openAndAwait() deletes the dialog once it has finished.
QCoro::Task<bool> CloudKeptChangesDialog::ask(QWidget* parent) {
    return openAndAwait(new CloudKeptChangesDialog(parent));
}

/*
 * Confirms how a changed cloud structure is dealt with. The title, guide text, object names and
 * button labels go to the shared base dialog, and ask() passes a new instance straight to
 * openAndAwait and returns that call's boolean.
 */
#include "presentation/features/shell/cloud_schema_resolve_dialog.h"

// guideText() runs before the base exists, which works because it is static and touches no member.
CloudSchemaResolveDialog::CloudSchemaResolveDialog(QWidget* parent)
    : CloudGuideDialog({QStringLiteral("cloudSchemaResolveDialog"), guideText(), QStringLiteral("cloudSchemaResolveText"),
                        tr("Cancel"), tr("Send and update"), QStringLiteral("cloudSchemaResolveConfirm")},
                       parent) {
    setWindowTitle(tr("Cloud: details"));
}

QString CloudSchemaResolveDialog::guideText() {
    return tr("The structure of the cloud database has changed, and this device still has changes made for the old "
              "structure. Until they are dealt with, editing is paused and the database is not updated.") +
           QStringLiteral("\n\n") +
           tr("Send and update: the waiting changes that still fit the new structure are sent to the cloud. If some "
              "of them no longer fit, a copy of this database with all of them is saved next to it first, so nothing "
              "is lost. Then the database is updated from the cloud.");
}

QCoro::Task<bool> CloudSchemaResolveDialog::ask(QWidget* parent) {
    return openAndAwait(new CloudSchemaResolveDialog(parent));
}

#pragma once

#include "presentation/features/shell/cloud_guide_dialog.h"

// The way out of a cloud structure change met while local changes wait:
// what resolving does (the changes that still fit the new structure are
// sent, a copy of the database beside it keeps the others, then the
// database is updated from the cloud), with "Cancel" and the emphasised
// "Send and update".
class CloudSchemaResolveDialog : public CloudGuideDialog {
    Q_OBJECT
public:
    explicit CloudSchemaResolveDialog(QWidget* parent = nullptr);

    static QString guideText();

    QPushButton* resolveButton() const { return confirmButton(); }

    // Shows the dialog over `parent`; true when "Send and update" closed it.
    static QCoro::Task<bool> ask(QWidget* parent);
};

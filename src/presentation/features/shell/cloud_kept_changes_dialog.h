#pragma once

#include "presentation/features/shell/cloud_guide_dialog.h"

// The way out of cloud changes this device keeps because its data refused
// them: what keeps them and what setting them aside does, with "Cancel" and
// the emphasised "Set aside".
class CloudKeptChangesDialog : public CloudGuideDialog {
    Q_OBJECT
public:
    explicit CloudKeptChangesDialog(QWidget* parent = nullptr);

    static QString guideText();

    QPushButton* setAsideButton() const { return confirmButton(); }

    // Shows the dialog over `parent`; true when "Set aside" closed it.
    static QCoro::Task<bool> ask(QWidget* parent);
};

#pragma once

#include "presentation/features/shell/cloud_guide_dialog.h"

// The way out of a broken cloud link: the relink guide and the number of
// unconfirmed local changes, with "Cancel" and the emphasised "Open database
// list".
class CloudRelinkDialog : public CloudGuideDialog {
    Q_OBJECT
public:
    CloudRelinkDialog(qint64 pending, QWidget* parent = nullptr);

    static QString guideText(qint64 pending);

    QPushButton* openListButton() const { return confirmButton(); }

    // Shows the dialog over `parent`; true when "Open database list" closed it.
    static QCoro::Task<bool> ask(QWidget* parent, qint64 pending);
};

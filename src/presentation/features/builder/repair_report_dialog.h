#pragma once

#include "application/builder/builder_page_dialogs.h"
#include "presentation/widgets/dialog_frame.h"

// "Reference check": the counters, the log file written and the first
// detail lines of one check, in a scrolling body 520 px wide; "OK" closes it.
class RepairReportDialog : public DialogFrame {
    Q_OBJECT
public:
    // At most this many detail lines are listed; "More lines: {n}" counts the
    // rest.
    static constexpr int kShownLines = 80;

    explicit RepairReportDialog(const builder::RepairReport& report, QWidget* parent = nullptr);
};

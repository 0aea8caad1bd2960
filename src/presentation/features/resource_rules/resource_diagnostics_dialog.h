#pragma once

#include "presentation/features/resource_rules/resource_rules_dialog.h"
#include "presentation/features/resource_rules/resource_rules_dialogs.h"

#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

// The result of a diagnostics run: the counters, the period, and one card
// per violation (at most 80) with its readable line and, when the violation
// names a record, an "Open" button that closes the dialog and then opens the
// record. The lines are read once the dialog is shown, a few per turn of
// the event loop so that the window keeps answering, a progress indicator
// below them until the last; a failing read shows its text in their place.
class ResourceDiagnosticsDialog : public ResourceRulesDialog {
    Q_OBJECT
public:
    explicit ResourceDiagnosticsDialog(ResourceDiagnosticsView view, QWidget* parent = nullptr);

    // The violation whose "Open" closed the dialog, if any.
    const std::optional<ResourceBookingViolation>& chosen() const { return m_chosen; }

    // Shows the dialog, waits for it and then opens the chosen record.
    static QCoro::Task<> present(QWidget* parent, ResourceDiagnosticsView view);

    static QString summary(const ResourceBookingDiagnosticsResult& result);

protected:
    void showEvent(QShowEvent* event) override;

    // Lines read per turn of the event loop.
    static constexpr qsizetype kLinesPerTurn = 10;

private:
    // Reads and shows the next few lines.
    void showLines();

    ResourceDiagnosticsView m_view;
    std::optional<ResourceBookingViolation> m_chosen;
    QVBoxLayout* m_linesColumn = nullptr;
    QWidget* m_progress = nullptr;
    bool m_linesShown = false;
    qsizetype m_nextLine = 0;
    QList<QWidget*> m_cards;
};

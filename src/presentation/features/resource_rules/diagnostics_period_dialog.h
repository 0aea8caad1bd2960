#pragma once

#include "application/resource_booking/diagnostics_period_draft.h"
#include "presentation/features/resource_rules/resource_rules_dialog.h"

#include <QDate>
#include <QMap>

#include <optional>

class QPushButton;
class QRadioButton;
class QWidget;

// Which stored bookings a diagnostics run checks: all, today, the current
// week, the current month or custom days picked with a date picker (20
// years either side of this year). A first day picked after the last moves
// the last to it, and the reverse. Its answer is built from the local date
// when Check is pressed.
class DiagnosticsPeriodDialog : public ResourceRulesDialog {
    Q_OBJECT
public:
    explicit DiagnosticsPeriodDialog(QWidget* parent = nullptr);

    const std::optional<DiagnosticsPeriodDraft>& answer() const { return m_answer; }
    DiagnosticsPeriodKind kind() const { return m_kind; }
    QDate customFrom() const { return m_customFrom; }
    QDate customTo() const { return m_customTo; }

    void setKind(DiagnosticsPeriodKind kind);
    // Shows the date picker for the first (or last) day; a pick sets it.
    QCoro::Task<> pickCustomDate(bool isFrom);
    DiagnosticsPeriodDraft draft() const;

    static QCoro::Task<std::optional<DiagnosticsPeriodDraft>> ask(QWidget* parent);

private:
    void showCustom();

    std::optional<DiagnosticsPeriodDraft> m_answer;
    DiagnosticsPeriodKind m_kind = DiagnosticsPeriodKind::all;
    QDate m_customFrom;
    QDate m_customTo;
    QMap<DiagnosticsPeriodKind, QRadioButton*> m_kinds;
    QWidget* m_customRow = nullptr;
    QPushButton* m_fromButton = nullptr;
    QPushButton* m_toButton = nullptr;
};

/*
 * Asks which period to check and returns a draft built from the choice. The radio buttons and
 * setKind() keep m_kind and the checked button in step, and showCustom() redraws the row with the
 * two custom days from the fields. Those days come from DatePickDialog through pickCustomDate().
 * Only Check stores an answer, which ask() copies out once the dialog has closed.
 */
#include "presentation/features/resource_rules/diagnostics_period_dialog.h"

#include "presentation/features/resource_rules/date_pick_dialog.h"
#include "presentation/features/resource_rules/resource_rules_icons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kPeriodDialogWidth = 420;

}  // namespace

DiagnosticsPeriodDialog::DiagnosticsPeriodDialog(QWidget* parent) : ResourceRulesDialog(parent) {
    setObjectName(QStringLiteral("diagnosticsPeriodDialog"));
    setTitle(tr("Diagnostics period"));
    m_customFrom = m_customTo = QDate::currentDate();
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* group = new QButtonGroup(this);
    for (DiagnosticsPeriodKind kind :
         {DiagnosticsPeriodKind::all, DiagnosticsPeriodKind::today, DiagnosticsPeriodKind::week,
          DiagnosticsPeriodKind::month, DiagnosticsPeriodKind::custom}) {
        auto* radio = new QRadioButton(DiagnosticsPeriodDraft::kindName(kind));
        radio->setObjectName(QStringLiteral("periodKind%1").arg(static_cast<int>(kind)));
        group->addButton(radio);
        column->addWidget(radio);
        m_kinds.insert(kind, radio);
        connect(radio, &QRadioButton::toggled, this, [this, kind](bool on) {
            if (on) setKind(kind);
        });
    }

    m_customRow = new QWidget;
    auto* row = new QHBoxLayout(m_customRow);
    row->setContentsMargins(0, 8, 0, 0);
    row->setSpacing(8);
    m_fromButton = new QPushButton;
    m_fromButton->setObjectName(QStringLiteral("customFrom"));
    m_toButton = new QPushButton;
    m_toButton->setObjectName(QStringLiteral("customTo"));
    const QColor ink = palette().color(QPalette::ButtonText);
    m_fromButton->setIcon(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::calendar, ink));
    m_toButton->setIcon(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::calendarCheck, ink));
    for (QPushButton* button : {m_fromButton, m_toButton}) {
        button->setProperty("buttonStyle", QStringLiteral("outlined"));
        // Otherwise Enter in the dialog could press a date button instead of Check.
        button->setAutoDefault(false);
        row->addWidget(button, 1);
    }
    connect(m_fromButton, &QPushButton::clicked, this, [this] { pickCustomDate(true); });
    connect(m_toButton, &QPushButton::clicked, this, [this] { pickCustomDate(false); });
    column->addWidget(m_customRow);
    column->addStretch();
    // Checked only now: the toggled handler runs setKind() and showCustom(), which need the custom
    // row and both date buttons.
    m_kinds.value(DiagnosticsPeriodKind::all)->setChecked(true);
    setBody(body, kPeriodDialogWidth);

    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Check"), QStringLiteral("checkButton")), &QPushButton::clicked, this, [this] {
        // The answer has to be set before accept(), as the waiting ask() reads it once the dialog
        // is closed.
        m_answer = draft();
        accept();
    });
    showCustom();
}

void DiagnosticsPeriodDialog::setKind(DiagnosticsPeriodKind kind) {
    m_kind = kind;
    // Called from code, this checks the button, whose toggled signal calls setKind() again with
    // the same kind; the button is checked by then, so the second call goes no deeper.
    if (QRadioButton* radio = m_kinds.value(kind); radio && !radio->isChecked()) radio->setChecked(true);
    showCustom();
}

void DiagnosticsPeriodDialog::showCustom() {
    m_customRow->setVisible(m_kind == DiagnosticsPeriodKind::custom);
    m_fromButton->setText(tr("from") + QStringLiteral(": ") + DiagnosticsPeriodDraft::formatDate(m_customFrom));
    m_toButton->setText(tr("to") + QStringLiteral(": ") + DiagnosticsPeriodDraft::formatDate(m_customTo));
}

QCoro::Task<> DiagnosticsPeriodDialog::pickCustomDate(bool isFrom) {
    const int year = QDate::currentDate().year();
    // The dialog can be destroyed while the picker is open, so after the wait its members are
    // touched only once this pointer was checked.
    QPointer<DiagnosticsPeriodDialog> self(this);
    // In 2024 the range would run from 1 January 2004 to 1 January 2044, so of the last year only
    // its first day can be picked.
    const std::optional<QDate> picked = co_await DatePickDialog::pick(this, isFrom ? m_customFrom : m_customTo,
                                                                      QDate(year - 20, 1, 1), QDate(year + 20, 1, 1));
    if (!self || !picked) co_return;
    DiagnosticsPeriodDraft::pickCustomDay(isFrom, *picked, m_customFrom, m_customTo);
    // Both buttons are redrawn, since one pick can move the other day too.
    showCustom();
}

DiagnosticsPeriodDraft DiagnosticsPeriodDialog::draft() const {
    return DiagnosticsPeriodDraft::build(m_kind, QDate::currentDate(), m_customFrom, m_customTo);
}

QCoro::Task<std::optional<DiagnosticsPeriodDraft>> DiagnosticsPeriodDialog::ask(QWidget* parent) {
    auto* dialog = new DiagnosticsPeriodDialog(parent);
    const QPointer<DiagnosticsPeriodDialog> watched(dialog);
    const std::optional<int> closed = co_await openAndWait(dialog);
    if (!closed || !watched) co_return std::nullopt;
    // No result code is tested: after Cancel the answer was never set and is empty.
    const std::optional<DiagnosticsPeriodDraft> answer = watched->answer();
    watched->deleteLater();
    co_return answer;
}

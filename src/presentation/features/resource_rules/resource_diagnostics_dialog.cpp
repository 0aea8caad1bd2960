/*
 * Shows the outcome of a diagnostics run: a summary, the period and one card per violation, up to
 * kMaxLines. The constructor builds the frame with a busy bar in place of the cards; the first
 * showEvent() starts showLines(), which reads a batch through m_view.lines and schedules itself
 * again until all are in, so the window can paint between batches. Open on a card stores its
 * violation in m_chosen and closes the dialog. present() waits for the close and then calls
 * openRecord.
 */
#include "presentation/features/resource_rules/resource_diagnostics_dialog.h"

#include "data/sqlite/error_text.h"
#include "presentation/features/resource_rules/resource_rules_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kResultDialogWidth = 680;

// A selectable label lays its whole text out again for each height asked,
// and the dialog's layout asks every line again each time lines are added:
// the label keeps its height for each width it was asked for. Its text never
// changes; its font and style may.
class DiagnosticsTextLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override {
        const auto known = m_heights.constFind(width);
        if (known != m_heights.constEnd()) return *known;
        const int height = QLabel::heightForWidth(width);
        m_heights.insert(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent* event) override {
        // Cleared before the base class handles the change, which may ask for heights again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) m_heights.clear();
        QLabel::changeEvent(event);
    }

private:
    // Mutable because heightForWidth() is const and fills it.
    mutable QHash<int, int> m_heights;
};

QLabel* diagnosticsLabel(const QString& text, const QString& objectName) {
    auto* label = new DiagnosticsTextLabel(text);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

ResourceDiagnosticsDialog::ResourceDiagnosticsDialog(ResourceDiagnosticsView view, QWidget* parent)
    : ResourceRulesDialog(parent), m_view(std::move(view)) {
    setObjectName(QStringLiteral("resourceDiagnosticsDialog"));
    setTitle(tr("Resource rule diagnostics"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(diagnosticsLabel(summary(m_view.result), QStringLiteral("diagnosticsSummary")));
    column->addSpacing(6);
    column->addWidget(diagnosticsLabel(tr("Period: ") + m_view.periodLabel, QStringLiteral("diagnosticsPeriod")));
    column->addSpacing(12);
    const QList<ResourceBookingViolation>& violations = m_view.result.violations;
    // Without violations m_linesColumn stays null, which tells showEvent() that there is nothing
    // to read.
    if (violations.isEmpty()) {
        column->addWidget(diagnosticsLabel(tr("No violations found."), QStringLiteral("diagnosticsNone")));
    } else {
        auto* lines = new QWidget;
        lines->setObjectName(QStringLiteral("diagnosticsLines"));
        m_linesColumn = new QVBoxLayout(lines);
        m_linesColumn->setContentsMargins(0, 0, 0, 0);
        m_linesColumn->setSpacing(8);
        auto* progress = new QProgressBar;
        progress->setObjectName(QStringLiteral("diagnosticsProgress"));
        // A range of 0 to 0 makes the bar a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setMaximumHeight(6);
        auto* progressBox = new QWidget;
        auto* progressLayout = new QVBoxLayout(progressBox);
        progressLayout->setContentsMargins(0, 16, 0, 16);
        progressLayout->addWidget(progress);
        // The box is kept rather than the bar, so deleting it takes the margins away too.
        m_progress = progressBox;
        m_linesColumn->addWidget(m_progress);
        column->addWidget(lines);
        // The summary counts every violation, the cards stop at the cap: were it 100, 130
        // violations would add a note saying 30 more.
        if (violations.size() > DiagnosticViolationLines::kMaxLines) {
            column->addSpacing(8);
            column->addWidget(
                diagnosticsLabel(tr("Showing first rows, more: ") +
                                     QString::number(violations.size() - DiagnosticViolationLines::kMaxLines),
                                 QStringLiteral("diagnosticsMore")));
        }
    }
    column->addStretch();
    setBody(body, kResultDialogWidth);
    auto* close = addAcceptButton(tr("Close"), QStringLiteral("closeButton"));
    close->setProperty("buttonStyle", QStringLiteral("text"));
    // Close rejects although it is made as an accept button; accept() is left to the Open buttons.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QString ResourceDiagnosticsDialog::summary(const ResourceBookingDiagnosticsResult& result) {
    // Each arg() fills the lowest marker left, so the calls must keep the order %1 to %5.
    return tr("Checked rules: %1. Checked records: %2. Violations: %3. Skipped without interval: %4. Skipped "
              "without resource: %5.")
        .arg(result.checkedRules)
        .arg(result.checkedRecords)
        .arg(result.violations.size())
        .arg(result.skippedWithoutInterval)
        .arg(result.skippedWithoutResource);
}

void ResourceDiagnosticsDialog::showEvent(QShowEvent* event) {
    ResourceRulesDialog::showEvent(event);
    // A dialog shown a second time must not read and add its lines again.
    if (m_linesShown || !m_linesColumn) return;
    m_linesShown = true;
    // After the first frame, so that the indicator is what stands there
    // while the rows are read.
    QTimer::singleShot(0, this, &ResourceDiagnosticsDialog::showLines);
}

void ResourceDiagnosticsDialog::showLines() {
    // Each turn asks for at most kLinesPerTurn lines from m_nextLine on. Were that 20, a total of
    // 45 would take turns of 20, 20 and 5.
    const qsizetype total = std::min<qsizetype>(m_view.result.violations.size(), DiagnosticViolationLines::kMaxLines);
    QList<DiagnosticViolationLine> lines;
    std::optional<QString> failure;
    // This method runs from a timer, and an exception must not pass through Qt's event loop.
    try {
        if (m_view.lines) lines = m_view.lines(m_nextLine, std::min(kLinesPerTurn, total - m_nextLine));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (failure) {
        // A failing turn also takes away the cards of earlier turns, leaving the error text alone
        // in the list; no further turn is scheduled.
        qDeleteAll(m_cards);
        m_cards.clear();
        delete m_progress;
        m_progress = nullptr;
        m_linesColumn->addWidget(diagnosticsLabel(*failure, QStringLiteral("diagnosticsFailure")));
        return;
    }
    const QColor ink = palette().color(QPalette::ButtonText);
    for (const DiagnosticViolationLine& line : lines) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("diagnosticsLine"));
        card->setFrameShape(QFrame::StyledPanel);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 6, 6, 6);
        row->setSpacing(8);
        row->addWidget(diagnosticsLabel(line.text, QStringLiteral("diagnosticsLineText")), 1);
        // Without a record id there is nothing to open, so the card has no button.
        if (!line.violation.recordId.isNull()) {
            auto* open =
                new QPushButton(ResourceRulesIcons::icon(ResourceRulesIcons::Kind::openInNew, ink, 16), tr("Open"));
            open->setObjectName(QStringLiteral("diagnosticsOpen"));
            open->setProperty("buttonStyle", QStringLiteral("outlined"));
            open->setAutoDefault(false);
            // A copy for the handler: `line` belongs to this turn's batch and is gone when the
            // button is clicked.
            const ResourceBookingViolation violation = line.violation;
            connect(open, &QPushButton::clicked, this, [this, violation] {
                m_chosen = violation;
                accept();
            });
            row->addWidget(open, 0, Qt::AlignTop);
        }
        // Above the indicator, which stays last until every line is in.
        m_linesColumn->insertWidget(m_linesColumn->count() - (m_progress ? 1 : 0), card);
        m_cards.append(card);
    }
    m_nextLine += lines.size();
    // An empty batch ends the reading even below the total; otherwise the timer would go on
    // without progress.
    if (m_nextLine < total && !lines.isEmpty()) {
        QTimer::singleShot(0, this, &ResourceDiagnosticsDialog::showLines);
        return;
    }
    delete m_progress;
    m_progress = nullptr;
}

QCoro::Task<> ResourceDiagnosticsDialog::present(QWidget* parent, ResourceDiagnosticsView view) {
    // The dialog gets a copy of the view, as openRecord is still needed here after the wait.
    auto* dialog = new ResourceDiagnosticsDialog(view, parent);
    const QPointer<ResourceDiagnosticsDialog> watched(dialog);
    const std::optional<int> closed = co_await openAndWait(dialog);
    if (!closed || !watched) co_return;
    const std::optional<ResourceBookingViolation> chosen = watched->chosen();
    watched->deleteLater();
    // The dialog is closed first; then the record opens.
    if (chosen && view.openRecord) view.openRecord(*chosen);
}

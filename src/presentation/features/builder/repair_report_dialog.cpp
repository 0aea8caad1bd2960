/*
 * Builds a read-only report in one scrolling column: the summary, then the log path and the detail
 * lines if the report has them, with a count of the details left out.
 */
#include "presentation/features/builder/repair_report_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QLabel* addText(QVBoxLayout* column, QWidget* parent, const QString& name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    // Plain text keeps characters such as < in the report from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(label);
    return label;
}

}  // namespace

RepairReportDialog::RepairReportDialog(const builder::RepairReport& report, QWidget* parent) : DialogFrame(parent) {
    setObjectName(QStringLiteral("repairReportDialog"));
    setTitle(tr("Reference check"));
    // Created without a parent; setWidget below makes the scroll area its owner.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    addText(column, content, QStringLiteral("repairSummary"), report.summary);
    if (report.logPath) {
        column->addSpacing(12);
        addText(column, content, QStringLiteral("repairLogPath"), tr("Repair log saved: %1").arg(*report.logPath));
    }
    if (!report.details.isEmpty()) {
        column->addSpacing(12);
        QLabel* heading = addText(column, content, QStringLiteral("repairDetailsHeading"), tr("Details"));
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        addText(column, content, QStringLiteral("repairDetails"),
                report.details.mid(0, kShownLines).join(QLatin1Char('\n')));
        // With 100 details, 80 are joined above and this line reports 20. With 80 or fewer, mid
        // returns the whole list and no count is added.
        if (report.details.size() > kShownLines)
            addText(column, content, QStringLiteral("repairMoreLines"),
                    tr("More lines: %1").arg(report.details.size() - kShownLines));
    }
    column->addStretch();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("repairReportScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long lines wrap and the column only needs to
    // scroll vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    setBody(scroll, 520);
    connect(addAcceptButton(tr("OK"), QStringLiteral("okButton")), &QPushButton::clicked, this, &QDialog::accept);
}

#include "presentation/features/database/db_gate_transfer_panel.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString transferBytes(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat); }

// A size whose text is as wide as a size's text gets: "888.8 GB".
constexpr qint64 kWidestFigure = 888'800'000'000;

}  // namespace

DbGateTransferPanel::DbGateTransferPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dbGateTransfers"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 4, 0, 4);
    m_rows->setSpacing(6);
    setVisible(false);
}

QString DbGateTransferPanel::headline(const DbGateCloud::Transfer& transfer) {
    // A cancel waits for the transfer to stop, or for the server's answer
    // to an upload it already got whole: the row says which.
    if (transfer.cancelling) {
        if (!transfer.headline.isEmpty()) return tr("Cancelling: %1").arg(transfer.headline);
        if (!transfer.upload) return tr("Cancelling the download of “%1”: stopping the transfer…").arg(transfer.title);
        if (sentWhole(transfer))
            return tr("Cancelling the upload of “%1”: it was sent whole, waiting for the server's answer…")
                .arg(transfer.title);
        return tr("Cancelling the upload of “%1”: stopping the transfer…").arg(transfer.title);
    }
    if (!transfer.headline.isEmpty()) return transfer.headline;
    return (transfer.upload ? tr("Uploading “%1” to the cloud…") : tr("Downloading “%1” from the cloud…"))
        .arg(transfer.title);
}

bool DbGateTransferPanel::sentWhole(const DbGateCloud::Transfer& transfer) {
    return transfer.upload && transfer.total > 0 && transfer.done >= transfer.total;
}

QString DbGateTransferPanel::amount(const DbGateCloud::Transfer& transfer) {
    if (sentWhole(transfer) && transfer.serverSlow)
        return tr("%1 sent; the server is slow to answer, still waiting").arg(transferBytes(transfer.total));
    if (sentWhole(transfer))
        return tr("%1 sent, waiting for the server").arg(transferBytes(transfer.total));
    // A download whose server has not begun to answer in the usual time:
    // it is still awaited, and Cancel stops it.
    if (!transfer.upload && transfer.serverSlow && transfer.done == 0)
        return tr("The server is slow to answer, still waiting");
    if (transfer.total > 0) return tr("%1 of %2").arg(transferBytes(transfer.done), transferBytes(transfer.total));
    if (transfer.done > 0) return transferBytes(transfer.done);
    // A file job tells no amount.
    if (!transfer.headline.isEmpty()) return QString();
    return tr("Preparing…");
}

void DbGateTransferPanel::setTransfers(const QList<DbGateCloud::Transfer>& transfers) {
    // The same transfers as shown: their rows change in place (progress
    // comes many times a second).
    QList<int> ids;
    for (const DbGateCloud::Transfer& transfer : transfers) ids << transfer.id;
    if (ids != m_ids) {
        while (QLayoutItem* item = m_rows->takeAt(0)) {
            if (QWidget* w = item->widget()) w->deleteLater();
            delete item;
        }
        m_ids = ids;
        for (const DbGateCloud::Transfer& transfer : transfers) m_rows->addWidget(makeRow(transfer.id));
    }
    m_shown = transfers;
    for (qsizetype i = 0; i < transfers.size(); ++i) updateRow(m_rows->itemAt(int(i))->widget(), transfers[i]);
    setVisible(!transfers.isEmpty());
}

void DbGateTransferPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange) return;
    for (qsizetype i = 0; i < m_shown.size() && i < m_rows->count(); ++i)
        updateRow(m_rows->itemAt(int(i))->widget(), m_shown[i]);
}

QWidget* DbGateTransferPanel::makeRow(int id) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("dbGateTransfer"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);
    auto* what = new QLabel(row);
    what->setObjectName(QStringLiteral("dbGateTransferTitle"));
    what->setWordWrap(true);
    // The amount has a line of its own under the bar: a sentence about a
    // slow server beside the title would leave the title a narrow column.
    auto* much = new QLabel(row);
    much->setObjectName(QStringLiteral("dbGateTransferAmount"));
    much->setWordWrap(true);
    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("dbGateTransferBar"));
    bar->setTextVisible(false);
    bar->setMaximumHeight(8);
    auto* cancel = new QPushButton(row);
    cancel->setObjectName(QStringLiteral("dbGateTransferCancel"));
    connect(cancel, &QPushButton::clicked, this, [this, id] { emit cancelRequested(id); });
    grid->addWidget(what, 0, 0);
    grid->addWidget(bar, 1, 0);
    grid->addWidget(much, 2, 0);
    grid->addWidget(cancel, 0, 1, 3, 1, Qt::AlignVCenter);
    grid->setColumnStretch(0, 1);
    return row;
}

void DbGateTransferPanel::updateRow(QWidget* row, const DbGateCloud::Transfer& transfer) {
    if (!row) return;
    auto* what = row->findChild<QLabel*>(QStringLiteral("dbGateTransferTitle"));
    what->setText(headline(transfer));
    what->setToolTip(what->text());
    auto* much = row->findChild<QLabel*>(QStringLiteral("dbGateTransferAmount"));
    much->setText(amount(transfer));
    // The figures change many times a second, faster than the layout
    // follows: the label keeps room for the widest figure of its kind, so a
    // longer figure is never cut while the row waits for its next layout.
    // A sentence (a slow server, a file job) wraps instead.
    DbGateCloud::Transfer widest = transfer;
    if (transfer.done > 0 || transfer.total > 0) {
        widest.done = transfer.total > 0 && transfer.done >= transfer.total ? kWidestFigure : kWidestFigure - 1;
        if (transfer.total > 0) widest.total = kWidestFigure;
    }
    const bool sentence = transfer.serverSlow || sentWhole(transfer) || (transfer.done == 0 && transfer.total == 0);
    much->setMinimumWidth(sentence ? 0 : much->fontMetrics().horizontalAdvance(amount(widest)));
    auto* bar = row->findChild<QProgressBar*>(QStringLiteral("dbGateTransferBar"));
    if (transfer.total > 0 && !sentWhole(transfer) && !transfer.cancelling) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::min<qint64>(1000, transfer.done * 1000 / transfer.total)));
    } else {
        // Unknown whole, the server works on what it got, or a cancel waits
        // for its end: busy.
        bar->setRange(0, 0);
    }
    auto* cancel = row->findChild<QPushButton*>(QStringLiteral("dbGateTransferCancel"));
    cancel->setText(tr("Cancel"));
    cancel->setEnabled(!transfer.cancelling);
}

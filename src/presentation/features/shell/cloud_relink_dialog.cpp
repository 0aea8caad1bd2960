#include "presentation/features/shell/cloud_relink_dialog.h"

#include "presentation/features/shell/cloud_dialog_header.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CloudRelinkDialog::CloudRelinkDialog(qint64 pending, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("cloudRelinkDialog"));
    setWindowTitle(tr("Cloud: details"));
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CloudDialogHeader(this, false));

    m_label = new QLabel(guideText(pending));
    m_label->setObjectName(QStringLiteral("cloudRelinkText"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(m_label);
    layout->addWidget(area, 1);
    layout->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_openList = new QPushButton(tr("Open database list"));
    m_openList->setObjectName(QStringLiteral("cloudRelinkOpenList"));
    m_openList->setProperty("buttonStyle", QStringLiteral("filled"));
    m_openList->setDefault(true);
    connect(m_openList, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* button : {m_cancel, m_openList}) {
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, kHeightLimit, body, this));
}

QString CloudRelinkDialog::guideText(qint64 pending) {
    return tr("The cloud link needs to be restored.\n\nOpen the database list, click the cloud icon next to this "
              "database and choose Unlink. The local database and its pending changes will remain on this device; "
              "the cloud copy will not be deleted.\n\nIf the cloud database is available, download it as a "
              "separate local copy and check its contents.\n\nAlternatively, you can publish the unlinked local "
              "database as a new cloud copy. This creates another cloud database; it does not replace the "
              "existing one.") +
           QStringLiteral("\n\n") +
           tr("Unconfirmed local changes: %1. They will remain in the log after unlinking.").arg(pending);
}

QCoro::Task<bool> CloudRelinkDialog::ask(QWidget* parent, qint64 pending) {
    auto* dialog = new CloudRelinkDialog(pending, parent);
    const QPointer<CloudRelinkDialog> watched(dialog);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    if (result && watched) watched->deleteLater();
    co_return result&&* result == QDialog::Accepted;
}

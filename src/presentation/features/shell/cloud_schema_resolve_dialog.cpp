#include "presentation/features/shell/cloud_schema_resolve_dialog.h"

#include "presentation/features/shell/cloud_dialog_header.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CloudSchemaResolveDialog::CloudSchemaResolveDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("cloudSchemaResolveDialog"));
    setWindowTitle(tr("Cloud: details"));
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CloudDialogHeader(this, false));

    m_label = new QLabel(guideText());
    m_label->setObjectName(QStringLiteral("cloudSchemaResolveText"));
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
    m_resolve = new QPushButton(tr("Send and update"));
    m_resolve->setObjectName(QStringLiteral("cloudSchemaResolveConfirm"));
    m_resolve->setProperty("buttonStyle", QStringLiteral("filled"));
    m_resolve->setDefault(true);
    connect(m_resolve, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* button : {m_cancel, m_resolve}) {
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, kHeightLimit, body, this));
}

QString CloudSchemaResolveDialog::guideText() {
    return tr("The structure of the cloud database has changed, and this device still has changes made for the old "
              "structure. Until they are dealt with, editing is paused and the database is not updated.") +
           QStringLiteral("\n\n") +
           tr("Send and update: the waiting changes that still fit the new structure are sent to the cloud. If some "
              "of them no longer fit, a copy of this database with all of them is saved next to it first, so nothing "
              "is lost. Then the database is updated from the cloud.");
}

QCoro::Task<bool> CloudSchemaResolveDialog::ask(QWidget* parent) {
    auto* dialog = new CloudSchemaResolveDialog(parent);
    const QPointer<CloudSchemaResolveDialog> watched(dialog);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    if (result && watched) watched->deleteLater();
    co_return result && *result == QDialog::Accepted;
}

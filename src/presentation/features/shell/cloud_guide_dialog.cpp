/*
 * Builds the common frame of the guide dialogs and runs one to its end. The constructor fills it
 * from the subclass's texts, wiring the cancel button to reject() and the emphasised one to
 * accept(). openAndAwait() turns that result into a bool and disposes of the dialog, so a
 * subclass's ask() just has to create it.
 */
#include "presentation/features/shell/cloud_guide_dialog.h"

#include "presentation/features/shell/cloud_dialog_header.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

CloudGuideDialog::CloudGuideDialog(const Texts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName(texts.dialogName);
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CloudDialogHeader(this, false));

    m_label = new QLabel(texts.text);
    m_label->setObjectName(texts.textName);
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The area resizes the label to its own width, so the text wraps and needs vertical scrolling
    // alone.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(m_label);
    layout->addWidget(area, 1);
    layout->addSpacing(16);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(texts.cancel);
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_confirm = new QPushButton(texts.confirm);
    m_confirm->setObjectName(texts.confirmName);
    m_confirm->setProperty("buttonStyle", QStringLiteral("filled"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    for (QPushButton* button : {m_cancel, m_confirm}) {
        button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, kHeightLimit, body, this));
}

QCoro::Task<bool> CloudGuideDialog::openAndAwait(QDialog* dialog) {
    // The parent may delete the dialog during the wait; this pointer then becomes null.
    const QPointer<QDialog> watched(dialog);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    // No result means the dialog went away unfinished, so there is nothing to delete and the
    // answer is false. Deletion is deferred because the dialog may still be emitting its finished
    // signal.
    if (result && watched) watched->deleteLater();
    co_return result && *result == QDialog::Accepted;
}

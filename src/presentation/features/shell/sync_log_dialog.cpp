/*
 * Shows a text given at construction and copies it on request. load() is static and meant to run
 * before the dialog exists: it turns the log, an empty log or a failure into one string, which the
 * caller passes to the constructor. The dialog does not read the database itself, so its text
 * stays as it was when opened.
 */
#include "presentation/features/shell/sync_log_dialog.h"

#include "application/cloud/sync_log_listing.h"
#include "application/db/db_gate_state.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/shell/cloud_dialog_header.h"
#include "presentation/utils/fixed_pitch_font.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// A scroll area that asks for the log's full 760 by 420 whatever the text.
class LogArea : public QScrollArea {
public:
    QSize sizeHint() const override { return {SyncLogDialog::kAreaWidth, SyncLogDialog::kAreaHeight}; }
};

}  // namespace

SyncLogDialog::SyncLogDialog(QString text, QWidget* parent) : QDialog(parent), m_text(std::move(text)) {
    setObjectName(QStringLiteral("syncLogDialog"));
    setWindowTitle(tr("sync_log (latest 200)"));
    setModal(true);
    // Closing deletes the dialog, so it must be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    auto* header = new CloudDialogHeader(this, true);
    m_close = header->closeButton();
    m_close->setObjectName(QStringLiteral("syncLogClose"));
    layout->addWidget(header);

    m_label = new QLabel(m_text);
    m_label->setObjectName(QStringLiteral("syncLogText"));
    // Without this, QLabel could take log text that looks like markup for rich text and render it.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setFont(fixedPitchFont());
    m_area = new LogArea;
    m_area->setWidget(m_label);
    // The label fills the area when the text is short. Longer text keeps its own size, as the
    // label does not wrap lines, and the area scrolls.
    m_area->setWidgetResizable(true);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // 760 by 420 where the window has room; in a smaller window the frame
    // narrows and shortens the area, which then scrolls both ways.
    m_area->setMinimumSize(kAreaMinimumWidth, kAreaMinimumHeight);
    m_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* frame = new AdaptiveDialogContent(kAreaWidth, kAreaHeight, m_area, this);
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(frame);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_copy = new QPushButton(tr("Copy"));
    m_copy->setObjectName(QStringLiteral("syncLogCopy"));
    connect(m_copy, &QPushButton::clicked, this, &SyncLogDialog::copyText);
    buttons->addWidget(m_copy);
    layout->addLayout(buttons);
}

// Each outcome is returned as text, and a failed read does not throw. The caller cannot tell a
// message from log entries except by its wording, and "Copy" copies either.
QString SyncLogDialog::load(const DbSession& session) {
    try {
        const QString text = SyncLogListing::read(session);
        return text.isEmpty() ? tr("sync_log is empty") : text;
    } catch (...) {
        // The current exception is available only inside this handler, so its text is taken here.
        return tr("Could not read sync_log:\n") + errorText(std::current_exception());
    }
}

void SyncLogDialog::copyText() {
    // Copies the whole text, whatever part of it is selected in the label.
    QApplication::clipboard()->setText(m_text);
    if (isVisible()) showLoggedSnackBar(this, SnackBar(tr("sync_log copied")));
}

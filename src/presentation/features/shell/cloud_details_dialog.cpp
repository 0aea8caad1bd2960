/*
 * Turns a snapshot of the cloud state into selectable text and offers the ways out that fit its
 * reason. The constructor builds the text once through detailsText() and adds buttons according to
 * the static reason checks, which the text uses too. Resolve, Dismiss copies and Set aside do no
 * work themselves: each sets its flag and accepts, leaving the flag to be read through its getter.
 * Show sync_log leaves the dialog open, while Copy text closes it as rejected.
 */
#include "presentation/features/shell/cloud_details_dialog.h"

#include "application/cloud/cloud_sync_pass.h"

#include "presentation/features/shell/cloud_dialog_header.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/record_form/form_flow_layout.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A missing text and a blank one both become an empty string, so one isEmpty() test covers both.
QString trimmed(const std::optional<QString>& text) { return text.value_or(QString()).trimmed(); }

// A stored failure text without the kind of error in front of it
// ("HttpException: ", "Bad state: "), which tells a person nothing.
QString withoutErrorKind(const QString& text) {
    // Anchored at the start, so an error name further on stays: "HttpException: timeout" becomes
    // "timeout", but "Sync failed: HttpException: x" is kept whole.
    static const QRegularExpression kind(QStringLiteral("^(?:[A-Za-z]*Exception|Bad state|Exception):\\s*"));
    const QString rest = QString(text).remove(kind).trimmed();
    // A text that is nothing but the prefix, such as "Bad state:", is returned unchanged rather
    // than leaving the detail empty.
    return rest.isEmpty() ? text : rest;
}

}  // namespace

CloudDetailsDialog::CloudDetailsDialog(const CloudBarState& state, std::function<void(QWidget*)> showSyncLog,
                                       QWidget* parent)
    : QDialog(parent), m_text(detailsText(state)), m_showSyncLog(std::move(showSyncLog)) {
    setObjectName(QStringLiteral("cloudDetailsDialog"));
    // Set before the header is made, because CloudDialogHeader copies the window title in its
    // constructor.
    setWindowTitle(tr("Cloud: details"));
    setModal(true);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new CloudDialogHeader(this, true);
    m_close = header->closeButton();
    m_close->setObjectName(QStringLiteral("cloudDetailsClose"));
    layout->addWidget(header);

    m_label = new QLabel(m_text);
    m_label->setObjectName(QStringLiteral("cloudDetailsText"));
    // A detail may contain markup characters; with the label's default format it could be taken
    // for rich text.
    m_label->setTextFormat(Qt::PlainText);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_label);
    layout->addSpacing(16);

    // One row at the right edge; in a narrow window the buttons wrap.
    auto* buttonRow = new QWidget;
    auto* buttons = new FormFlowLayout(8, 8, buttonRow);
    buttons->setAlignRight(true);
    if (offersResolve(state.reason)) {
        m_resolveButton = new QPushButton(tr("Resolve"));
        m_resolveButton->setObjectName(QStringLiteral("cloudDetailsResolve"));
        m_resolveButton->setProperty("buttonStyle", QStringLiteral("filled"));
        m_resolveButton->setDefault(true);
        connect(m_resolveButton, &QPushButton::clicked, this, [this] {
            // The flag goes first: accept() emits finished, and a handler of that signal must
            // already see the choice. The other two choice buttons keep the same order.
            m_resolve = true;
            accept();
        });
        buttons->addWidget(m_resolveButton, {});
    }
    // Depends on the kept copies alone, so this button can stand beside Resolve or appear without
    // any reason set.
    if (!state.localCopies.isEmpty()) {
        m_dismissCopiesButton = new QPushButton(tr("Dismiss copies"));
        m_dismissCopiesButton->setObjectName(QStringLiteral("cloudDetailsDismissCopies"));
        m_dismissCopiesButton->setProperty("buttonStyle", QStringLiteral("outlined"));
        connect(m_dismissCopiesButton, &QPushButton::clicked, this, [this] {
            m_dismissCopies = true;
            accept();
        });
        buttons->addWidget(m_dismissCopiesButton, {});
    }
    if (offersSetAside(state.reason)) {
        m_setAsideButton = new QPushButton(tr("Set aside"));
        m_setAsideButton->setObjectName(QStringLiteral("cloudDetailsSetAside"));
        m_setAsideButton->setProperty("buttonStyle", QStringLiteral("filled"));
        connect(m_setAsideButton, &QPushButton::clicked, this, [this] {
            m_setAside = true;
            accept();
        });
        buttons->addWidget(m_setAsideButton, {});
    }
    m_showLog = new QPushButton(tr("Show sync_log"));
    m_showLog->setObjectName(QStringLiteral("cloudDetailsShowLog"));
    m_showLog->setProperty("buttonStyle", QStringLiteral("outlined"));
    connect(m_showLog, &QPushButton::clicked, this, [this] {
        // This dialog is passed as the widget to open above and stays open itself. With an empty
        // callback the click does nothing.
        if (m_showSyncLog) m_showSyncLog(this);
    });
    buttons->addWidget(m_showLog, {});
    m_copy = new QPushButton(tr("Copy text"));
    m_copy->setObjectName(QStringLiteral("cloudDetailsCopy"));
    m_copy->setProperty("buttonStyle", QStringLiteral("text"));
    connect(m_copy, &QPushButton::clicked, this, &CloudDetailsDialog::copyText);
    buttons->addWidget(m_copy, {});
    layout->addWidget(buttonRow);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kPreferredWidth, std::nullopt, body, this));
}

// Builds the text in a fixed order: the fields, then explanations set off by an empty line, then
// the kept copies. A state of "error" with 3 pending and nothing else gives the two lines "state:
// error" and "pending: 3".
QString CloudDetailsDialog::detailsText(const CloudBarState& state) {
    QStringList lines;
    const QString syncState = state.syncState.value_or(QString());
    const QString reason = trimmed(state.reason);
    const QString detail = trimmed(state.detail);
    if (!syncState.isEmpty()) lines << QStringLiteral("state: ") + syncState;
    if (!reason.isEmpty()) lines << QStringLiteral("reason: ") + reason;
    lines << QStringLiteral("pending: ") + QString::number(state.pending);
    if (!detail.isEmpty()) lines << QStringLiteral("detail: ") + withoutErrorKind(detail);
    if (isSchemaChangeBlock(state.reason))
        lines << QString()
              << tr("The cloud database's structure has changed while changes made on this device wait to be "
                        "sent; editing is paused. Resolve sends the changes that still fit the new structure, keeps "
                        "a copy of this database next to it for the others, and then updates the database from the "
                        "cloud.");
    if (reason == QLatin1String("dump_too_large"))
        lines << QString()
              << tr("The cloud database is larger than the account's storage allows, so this device could not "
                    "download its new structure; editing is paused. The next sync tries again once the account's "
                    "storage has room for it.");
    if (offersSetAside(state.reason))
        lines << QString()
              << tr("Changes received from the cloud could not be written to this database; every sync tries them "
                    "again. Change the record the detail names so that they fit, or set them aside.");
    if (!state.localCopies.isEmpty()) {
        lines << QString()
              << tr("Copies of this database kept by Resolve, with the changes that no longer fit the cloud's "
                    "structure:");
        for (const QString& copy : state.localCopies) lines << copy;
    }
    // The pending line is already in the list, so an empty state reads "pending: 0" followed by
    // this text; a single waiting change is enough to leave it out.
    if (syncState.isEmpty() && reason.isEmpty() && detail.isEmpty() && state.pending == 0 &&
        state.localCopies.isEmpty())
        lines << tr("No detailed information");
    return lines.join(QLatin1Char('\n'));
}

bool CloudDetailsDialog::needsRelink(const std::optional<QString>& reason) {
    // Codes are compared exactly after trimming, so " remote_missing " matches and a missing
    // reason does not.
    const QString code = trimmed(reason);
    return code == QLatin1String("remote_missing") || code == QLatin1String("remote_recreated") ||
           code == QLatin1String("cloud_cursor_ahead");
}

bool CloudDetailsDialog::isSchemaChangeBlock(const std::optional<QString>& reason) {
    return trimmed(reason) == QLatin1String(CloudSyncPass::kSchemaChangedMessage);
}

bool CloudDetailsDialog::offersSetAside(const std::optional<QString>& reason) {
    return trimmed(reason) == QLatin1String(CloudSyncPass::kKeptChangesReason);
}

bool CloudDetailsDialog::offersResolve(const std::optional<QString>& reason) {
    // Wider than needsRelink(): "sync_change_rejected" gets a Resolve button although
    // needsRelink() is false for it.
    return needsRelink(reason) || isSchemaChangeBlock(reason) || trimmed(reason) == QLatin1String("sync_change_rejected");
}

void CloudDetailsDialog::copyText() {
    QApplication::clipboard()->setText(m_text);
    // With the dialog not on screen the text is still copied, but there is nothing to close and no
    // message is shown.
    if (!isVisible()) return;
    // Taken before reject(), whose handlers may delete widgets; the guarded pointer then turns
    // null and the message is skipped. The parent carries the message because this dialog is
    // closed by then.
    const QPointer<QWidget> bar = parentWidget();
    reject();
    if (bar && bar->isVisible()) showLoggedSnackBar(bar, SnackBar(tr("Error text copied")));
}

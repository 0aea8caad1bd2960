#pragma once

#include "application/cloud/cloud_bar_state.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

// "Cloud: details": the cloud state the top bar held when the dialog
// opened, as selectable text, with "Resolve" or "Set aside" (for the reasons
// that have a way out), "Show sync_log", "Copy text" and a close button.
class CloudDetailsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 560;

    // `showSyncLog` opens the sync log dialog over the widget it is given.
    CloudDetailsDialog(const CloudBarState& state, std::function<void(QWidget* above)> showSyncLog,
                       QWidget* parent = nullptr);

    // The lines "state: ", "reason: ", "pending: " and "detail: ", each only
    // when known (pending always), and "No detailed information" when
    // nothing is known and nothing is pending. The detail leaves out the
    // kind of error it may start with ("HttpException: ").
    static QString detailsText(const CloudBarState& state);
    // The trimmed reason is one "Resolve" leads out of.
    static bool offersResolve(const std::optional<QString>& reason);
    // The trimmed reason asks for a new link (rather than the settings).
    static bool needsRelink(const std::optional<QString>& reason);
    // The reason is the block of a cloud structure change met while local
    // changes wait; its Resolve sends what fits and updates the database.
    static bool isSchemaChangeBlock(const std::optional<QString>& reason);
    // The trimmed reason is cloud changes kept because this database refused
    // them; "Set aside" leads out of it.
    static bool offersSetAside(const std::optional<QString>& reason);

    // "Resolve" closed the dialog.
    bool resolveChosen() const { return m_resolve; }
    // "Dismiss copies" closed the dialog: the copies Resolve kept need no
    // more mention.
    bool dismissCopiesChosen() const { return m_dismissCopies; }
    // "Set aside" closed the dialog.
    bool setAsideChosen() const { return m_setAside; }

    const QString& text() const { return m_text; }
    QLabel* textLabel() const { return m_label; }
    QPushButton* resolveButton() const { return m_resolveButton; }
    QPushButton* setAsideButton() const { return m_setAsideButton; }
    QPushButton* showLogButton() const { return m_showLog; }
    QPushButton* dismissCopiesButton() const { return m_dismissCopiesButton; }
    QPushButton* copyButton() const { return m_copy; }
    QToolButton* closeButton() const { return m_close; }

private:
    void copyText();

    QString m_text;
    std::function<void(QWidget*)> m_showSyncLog;
    bool m_resolve = false;
    bool m_dismissCopies = false;
    QPushButton* m_dismissCopiesButton = nullptr;
    bool m_setAside = false;
    QLabel* m_label = nullptr;
    QPushButton* m_resolveButton = nullptr;
    QPushButton* m_setAsideButton = nullptr;
    QPushButton* m_showLog = nullptr;
    QPushButton* m_copy = nullptr;
    QToolButton* m_close = nullptr;
};

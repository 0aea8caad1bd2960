#pragma once

#include "application/db/db_gate_dialogs.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

// The gate's dialogs as modal windows over the page: the platform's file
// dialogs, the name dialog and the delete questions, in the current language.
class DbGateDialogBox : public DbGateDialogs {
    Q_DECLARE_TR_FUNCTIONS(DbGateDialogBox)
public:
    explicit DbGateDialogBox(QWidget* parent) : m_parent(parent) {}

    std::optional<QString> pickDatabaseFile() override;
    SaveLocation pickExportTarget(const QString& suggestedName) override;
    std::optional<QString> askName(const QString& initial, bool isRename) override;
    bool askDeleteLocal(const QString& name) override;
    bool confirmDeleteFinal(const QString& name, bool cloud, bool device) override;
    DeleteTarget askDeleteLinked(const QString& name) override;
    bool confirmUpload(const QString& name) override;
    CloudCardChoice askCloudCardAction(const QString& name, const std::optional<QString>& error,
                                       bool canUpload) override;
    bool confirmUnlinkCloud(const QString& cloudName, qint64 unsent) override;
    EarlierLinkChoice confirmEarlierCloudLink(const QString& fileName, const QString& cloudName) override;
    std::optional<int> chooseUnconfirmedUpload(const QString& fileName, const QStringList& candidates) override;
    void showCloudError(const QString& text) override;
    bool offerRetry(const QString& text) override;
    void showMessage(const QString& text) override;

    // The unlink question's body: one paragraph, a second one naming the
    // unsent changes when there are any.
    static QString unlinkText(const QString& cloudName, qint64 unsent);

    // The final confirmation's title and text.
    static QString finalTitle(bool cloud, bool device);
    static QString finalText(const QString& name, bool cloud, bool device);

private:
    // A question with "Cancel" and a filled button; true only for the latter.
    bool ask(const QString& title, const QString& text, const QString& accept, const char* acceptName);
    // The "Cloud error" dialog; with `withRetry` it has "Retry" and "Close",
    // and is true only for "Retry".
    bool cloudErrorBox(const QString& text, bool withRetry);

    QPointer<QWidget> m_parent;
};

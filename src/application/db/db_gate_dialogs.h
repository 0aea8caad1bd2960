#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The modal dialogs the database gate asks through. Each call returns when
// its dialog has closed; dismissing a dialog counts as cancelling. The page
// supplies the real dialogs, tests answer in their place.
class DbGateDialogs {
public:
    virtual ~DbGateDialogs() = default;

    // The open dialog for a database file ("bq", "db", "sqlite",
    // "sqlite3"); none when no file was chosen.
    virtual std::optional<QString> pickDatabaseFile() = 0;

    struct SaveLocation {
        std::optional<QString> path;  // none when cancelled
        bool unavailable = false;     // the platform has no save dialog
    };
    // The save dialog for an exported database ("bq"), offering the name.
    virtual SaveLocation pickExportTarget(const QString& suggestedName) = 0;

    // The name dialog of a new or renamed database, filled with `initial`;
    // the field's text as typed, or none when cancelled.
    virtual std::optional<QString> askName(const QString& initial, bool isRename) = 0;

    // The question before deleting a database without a cloud link: true
    // only for "Delete".
    virtual bool askDeleteLocal(const QString& name) = 0;

    // The last confirmation before deleting from the device, the cloud or
    // both: true only for "Confirm delete".
    virtual bool confirmDeleteFinal(const QString& name, bool cloud, bool device) = 0;

    // The cloud side. Without an answer each counts as cancelled.

    // What to delete of a linked database.
    enum class DeleteTarget { none, local, cloud, both };
    virtual DeleteTarget askDeleteLinked(const QString& /*name*/) { return DeleteTarget::none; }
    // The question before the first upload of a database.
    virtual bool confirmUpload(const QString& /*name*/) { return false; }
    // A linked card's cloud button (unlink) and a card in cloud error
    // (unlink, or upload again when `canUpload`).
    enum class CloudCardChoice { none, unlink, upload };
    virtual CloudCardChoice askCloudCardAction(const QString& /*name*/, const std::optional<QString>& /*error*/,
                                               bool /*canUpload*/) {
        return CloudCardChoice::none;
    }
    // "Unlink DB from cloud?" for the cloud database `cloudName`, naming the
    // `unsent` local changes when there are any: true only for "Unlink".
    virtual bool confirmUnlinkCloud(const QString& /*cloudName*/, qint64 /*unsent*/) { return false; }
    // A pending cloud link saved by an earlier version (without the file's
    // identity) whose file could not be confirmed: link the file at its
    // place (`fileName`) to `cloudName`, remove the link, or ask later.
    enum class EarlierLinkChoice { later, link, discard };
    virtual EarlierLinkChoice confirmEarlierCloudLink(const QString& /*fileName*/, const QString& /*cloudName*/) {
        return EarlierLinkChoice::later;
    }
    // An upload of `fileName` whose answer never came may have made one of
    // `candidates` (new cloud databases, each named by its title, the cloud
    // copy's name added only where titles repeat) and the cloud cannot tell
    // which: the index of the one the user picks, kUploadNewCopy for a new
    // copy all the same, none to leave it for now.
    static constexpr int kUploadNewCopy = -1;
    virtual std::optional<int> chooseUnconfirmedUpload(const QString& /*fileName*/,
                                                       const QStringList& /*candidates*/) {
        return std::nullopt;
    }
    // The "Cloud error" dialog with one "OK".
    virtual void showCloudError(const QString& /*text*/) {}
    // The "Cloud error" dialog of a failed transfer, which offers to try it
    // again: true only for "Retry".
    virtual bool offerRetry(const QString& text) {
        showCloudError(text);
        return false;
    }
    // A transient message on the page's snack bar.
    virtual void showMessage(const QString& /*text*/) {}
};

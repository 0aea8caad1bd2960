/*
 * Puts the database gate's questions to the user as modal dialogs over m_parent and translates the
 * outcome into plain values, enums or optionals. The dialogs are made on the heap and run through
 * a ModalRun; when its exec() reports false, the dialog is not read and the answer is the one for
 * cancelling. Simple yes-or-no questions share ask(), and the cloud error and retry prompts share
 * cloudErrorBox(). Questions with more choices build their own message box and compare the clicked
 * button by pointer. Messages that need no answer go to a snack bar instead.
 */
#include "presentation/features/database/db_gate_dialog_box.h"

#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/modal_run.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString quoted(const QString& name) { return QStringLiteral("\"") + name + QStringLiteral("\""); }

// Runs a file dialog made on the heap over the gate; the file chosen, or
// none when it was cancelled or its parent went meanwhile.
std::optional<QString> chosenFile(QFileDialog* dialog) {
    ModalRun run(dialog);
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    // An accepted dialog without a usable file name is treated like a cancelled one.
    if (files.isEmpty() || files.constFirst().isEmpty()) return std::nullopt;
    return files.constFirst();
}

}  // namespace

std::optional<QString> DbGateDialogBox::pickDatabaseFile() {
    auto* dialog = new QFileDialog(m_parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("SQLite DB (*.bq *.db *.sqlite *.sqlite3)"));
    return chosenFile(dialog);
}

DbGateDialogs::SaveLocation DbGateDialogBox::pickExportTarget(const QString& suggestedName) {
    auto* dialog = new QFileDialog(m_parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile lets the user enter a name that does not exist yet, which an export normally needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("Brelloquin DB (*.bq)"));
    dialog->selectFile(suggestedName);
    const std::optional<QString> file = chosenFile(dialog);
    // A default-built SaveLocation stands for a cancelled choice.
    if (!file) return {};
    return {*file, false};
}

// The flag changes only the title and the accept button's label. The text comes back as typed,
// neither trimmed nor checked, so the caller has to deal with an empty or blank name.
std::optional<QString> DbGateDialogBox::askName(const QString& initial, bool isRename) {
    auto* dialog = new QDialog(m_parent);
    ModalRun run(dialog);
    dialog->setObjectName(QStringLiteral("dbNameDialog"));
    dialog->setWindowTitle(isRename ? tr("Rename database") : tr("New database"));
    dialog->setMinimumWidth(320);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(tr("Name"), dialog);
    auto* field = new QLineEdit(initial, dialog);
    field->setObjectName(QStringLiteral("dbNameField"));
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbNameCancel"));
    QPushButton* accept = buttons->addButton(isRename ? tr("OK") : tr("Create"), QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("dbNameAccept"));
    accept->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // With the initial name selected, typing replaces it at once.
    field->selectAll();
    field->setFocus();
    if (!run.exec() || run.result() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

// The shared yes-or-no question. `acceptName` becomes the accept button's object name, which stays
// the same in every language, unlike its label.
bool DbGateDialogBox::ask(const QString& title, const QString& text, const QString& accept, const char* acceptName) {
    auto* box = new QMessageBox(m_parent);
    ModalRun run(box);
    box->setObjectName(QStringLiteral("dbGateQuestion"));
    box->setWindowTitle(title);
    box->setText(text);
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbQuestionCancel"));
    QPushButton* yes = box->addButton(accept, QMessageBox::AcceptRole);
    yes->setObjectName(QString::fromLatin1(acceptName));
    // Enter confirms and Escape cancels, also for the deletions asked through here. A question
    // whose default should be Cancel needs its own box, as in askDeleteLinked().
    box->setDefaultButton(yes);
    box->setEscapeButton(cancel);
    // The clicked button is compared because the result code of a message box with custom buttons
    // does not tell which one it was. exec() is tested first so that the box is not touched after
    // a failed run.
    return run.exec() && box->clickedButton() == yes;
}

bool DbGateDialogBox::askDeleteLocal(const QString& name) {
    return ask(tr("Delete local DB?"), tr("Database %1 will be deleted from this device.").arg(quoted(name)),
               tr("Delete"), "dbQuestionDelete");
}

// At least one of the two flags must be set: the title is chosen by ruling out the cloud first and
// the device second, and what remains means both.
QString DbGateDialogBox::finalTitle(bool cloud, bool device) {
    if (!cloud) return tr("Confirm deleting from device");
    if (!device) return tr("Confirm deleting from cloud");
    return tr("Confirm deleting both copies");
}

QString DbGateDialogBox::finalText(const QString& name, bool cloud, bool device) {
    // The device always comes before the cloud. For a database Shop with both flags set, the
    // sentence reads: Database "Shop" will be deleted from this device and from cloud.
    QStringList places;
    if (device) places << tr("from this device");
    if (cloud) places << tr("from cloud");
    // The two-argument arg() fills both places in one pass, so a "%2" inside the database name is
    // left as it is. Chained calls would replace it.
    return tr("Database %1 will be deleted %2.").arg(quoted(name), places.join(tr(" and "))) + QStringLiteral("\n\n") +
           tr("This action cannot be undone.");
}

bool DbGateDialogBox::confirmDeleteFinal(const QString& name, bool cloud, bool device) {
    return ask(finalTitle(cloud, device), finalText(name, cloud, device), tr("Confirm delete"), "dbQuestionConfirm");
}

DbGateDialogs::DeleteTarget DbGateDialogBox::askDeleteLinked(const QString& name) {
    auto* box = new QMessageBox(m_parent);
    ModalRun run(box);
    box->setObjectName(QStringLiteral("dbGateQuestion"));
    box->setWindowTitle(tr("Delete database?"));
    box->setText(tr("Database %1 is linked to the cloud. What should be deleted?").arg(quoted(name)));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbQuestionCancel"));
    QPushButton* local = box->addButton(tr("From this device"), QMessageBox::AcceptRole);
    local->setObjectName(QStringLiteral("dbDeleteLocal"));
    QPushButton* cloud = box->addButton(tr("From cloud"), QMessageBox::AcceptRole);
    cloud->setObjectName(QStringLiteral("dbDeleteCloud"));
    QPushButton* both = box->addButton(tr("Both"), QMessageBox::AcceptRole);
    both->setObjectName(QStringLiteral("dbDeleteBoth"));
    box->setEscapeButton(cancel);
    // Cancel is both the default and the escape button, so neither Enter nor Escape deletes
    // anything before a target has been picked.
    box->setDefaultButton(cancel);
    if (!run.exec()) return DeleteTarget::none;
    // The three deleting buttons share one role, so only their pointers tell them apart; whatever
    // matches none of them deletes nothing.
    if (box->clickedButton() == local) return DeleteTarget::local;
    if (box->clickedButton() == cloud) return DeleteTarget::cloud;
    if (box->clickedButton() == both) return DeleteTarget::both;
    return DeleteTarget::none;
}

bool DbGateDialogBox::confirmUpload(const QString& name) {
    return ask(tr("Add to Cloud?"),
               tr("Database %1 will be uploaded to the cloud and linked to it. Its changes will then sync with "
                  "your other devices.")
                   .arg(quoted(name)),
               tr("Upload"), "dbQuestionUpload");
}

// An `error` switches the box from the plain link notice to the error title and shows the error's
// text below the name. `canUpload` decides on its own whether "Upload again" is offered, with or
// without an error.
DbGateDialogs::CloudCardChoice DbGateDialogBox::askCloudCardAction(const QString& name,
                                                                   const std::optional<QString>& error,
                                                                   bool canUpload) {
    auto* box = new QMessageBox(m_parent);
    ModalRun run(box);
    box->setObjectName(QStringLiteral("dbGateQuestion"));
    box->setWindowTitle(error ? tr("Cloud error") : tr("Cloud link"));
    box->setText(error ? quoted(name) + QStringLiteral("\n\n") + *error
                       : tr("Database %1 is linked to the cloud.").arg(quoted(name)));
    QPushButton* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbQuestionCancel"));
    // Stays null when no upload is offered, which the test after the run relies on.
    QPushButton* upload = nullptr;
    if (canUpload) {
        upload = box->addButton(tr("Upload again"), QMessageBox::AcceptRole);
        upload->setObjectName(QStringLiteral("dbCloudUploadAgain"));
    }
    QPushButton* unlink = box->addButton(tr("Unlink"), QMessageBox::AcceptRole);
    unlink->setObjectName(QStringLiteral("dbCloudUnlink"));
    box->setEscapeButton(cancel);
    box->setDefaultButton(cancel);
    if (!run.exec()) return CloudCardChoice::none;
    if (box->clickedButton() == unlink) return CloudCardChoice::unlink;
    // The null test is needed: when no button was clicked, clickedButton() is null too and would
    // equal a missing upload button.
    if (upload && box->clickedButton() == upload) return CloudCardChoice::upload;
    return CloudCardChoice::none;
}

QString DbGateDialogBox::unlinkText(const QString& cloudName, qint64 unsent) {
    // The sentence is joined from translated pieces around the quoted name, so translations must
    // keep the spaces at their edges.
    QString text = tr("The local DB will remain on this device and become local.") + QStringLiteral("\n") +
                   tr("Cloud copy ") + quoted(cloudName) + tr(" will not be deleted.");
    // Zero adds nothing. With 3 unsent changes the text gains a paragraph that starts "Unconfirmed
    // local changes: 3. They will remain in the log".
    if (unsent > 0)
        text += QStringLiteral("\n\n") + tr("Unconfirmed local changes: ") + QString::number(unsent) +
                tr(". They will remain in the log after unlinking.");
    return text;
}

bool DbGateDialogBox::confirmUnlinkCloud(const QString& cloudName, qint64 unsent) {
    return ask(tr("Unlink DB from cloud?"), unlinkText(cloudName, unsent), tr("Unlink"), "dbQuestionUnlink");
}

DbGateDialogs::EarlierLinkChoice DbGateDialogBox::confirmEarlierCloudLink(const QString& fileName,
                                                                          const QString& cloudName) {
    auto* box = new QMessageBox(m_parent);
    ModalRun run(box);
    box->setObjectName(QStringLiteral("dbGateQuestion"));
    box->setWindowTitle(tr("Confirm cloud link"));
    // %2 stands twice in the text, and the single arg() call replaces both places with the cloud
    // name.
    box->setText(tr("An earlier version of the app uploaded %1 to the cloud as %2, but the link was not written "
                    "into the file, and the file now in its place cannot be confirmed as the uploaded one. Link "
                    "this file to %2?")
                     .arg(quoted(fileName), quoted(cloudName)));
    QPushButton* later = box->addButton(tr("Later"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("dbEarlierLinkLater"));
    QPushButton* discard = box->addButton(tr("Remove link"), QMessageBox::DestructiveRole);
    discard->setObjectName(QStringLiteral("dbEarlierLinkDiscard"));
    QPushButton* link = box->addButton(tr("Link"), QMessageBox::AcceptRole);
    link->setObjectName(QStringLiteral("dbEarlierLinkLink"));
    // Enter postpones the decision. Escape does too, since Later is the only button with the
    // reject role and QMessageBox then uses it for Escape.
    box->setDefaultButton(later);
    if (!run.exec()) return EarlierLinkChoice::later;
    if (box->clickedButton() == link) return EarlierLinkChoice::link;
    if (box->clickedButton() == discard) return EarlierLinkChoice::discard;
    return EarlierLinkChoice::later;
}

// Answers the index of the picked candidate, kUploadNewCopy for a new upload, or none when nothing
// was decided. Both kinds of number share one int, so the caller must test for kUploadNewCopy
// before it indexes `candidates`.
std::optional<int> DbGateDialogBox::chooseUnconfirmedUpload(const QString& fileName, const QStringList& candidates) {
    auto* box = new QMessageBox(m_parent);
    ModalRun run(box);
    box->setObjectName(QStringLiteral("dbGateQuestion"));
    box->setWindowTitle(tr("Which cloud DB is this upload?"));
    QStringList named;
    for (const QString& candidate : candidates) named << quoted(candidate);
    box->setText(tr("The earlier upload of %1 got no answer, and the cloud cannot tell which of these new cloud "
                    "DBs it made: %2. Choose the one to link this database to. \"Upload a new copy\" makes one "
                    "more cloud DB; \"Not now\" leaves everything as it is.")
                     .arg(quoted(fileName), named.join(QStringLiteral(", "))));
    QPushButton* none = box->addButton(tr("Not now"), QMessageBox::RejectRole);
    none->setObjectName(QStringLiteral("dbUnconfirmedNone"));
    QPushButton* newCopy = box->addButton(tr("Upload a new copy"), QMessageBox::DestructiveRole);
    newCopy->setObjectName(QStringLiteral("dbUnconfirmedNewCopy"));
    QList<QPushButton*> picks;
    // The buttons are kept in the order of the candidates, so a button's position is the answer:
    // the third candidate gives 2. Since pointers are compared and not labels, two cloud databases
    // of the same name remain distinct.
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        QPushButton* pick = box->addButton(candidates.at(i), QMessageBox::AcceptRole);
        pick->setObjectName(QStringLiteral("dbUnconfirmedPick%1").arg(i));
        picks.append(pick);
    }
    box->setDefaultButton(none);
    if (!run.exec()) return std::nullopt;
    if (box->clickedButton() == newCopy) return kUploadNewCopy;
    // "Not now" is not in the list, and a missing button casts to null, which is not in it either;
    // both give -1 and thus no answer.
    const qsizetype index = picks.indexOf(qobject_cast<QPushButton*>(box->clickedButton()));
    if (index < 0) return std::nullopt;
    return int(index);
}

// The result is dropped, as a box without Retry can only answer false.
void DbGateDialogBox::showCloudError(const QString& text) { cloudErrorBox(text, false); }

bool DbGateDialogBox::offerRetry(const QString& text) { return cloudErrorBox(text, true); }

// Shows the error in a read-only field that scrolls beyond a height of 240, and answers true only
// when Retry was offered and chosen.
bool DbGateDialogBox::cloudErrorBox(const QString& text, bool withRetry) {
    auto* dialog = new QDialog(m_parent);
    ModalRun run(dialog);
    dialog->setObjectName(QStringLiteral("dbCloudErrorDialog"));
    dialog->setWindowTitle(tr("Cloud error"));
    dialog->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(dialog);
    // A plain text field shows the error literally, so markup characters in it are not
    // interpreted.
    auto* body = new QPlainTextEdit(text, dialog);
    body->setObjectName(QStringLiteral("dbCloudErrorText"));
    body->setReadOnly(true);
    body->setFrameShape(QFrame::NoFrame);
    body->setMaximumHeight(240);
    layout->addWidget(body);
    auto* buttons = new QDialogButtonBox(dialog);
    // The closing button has the reject role even when it is labelled OK, so acceptance can come
    // only from Retry.
    QPushButton* ok = buttons->addButton(withRetry ? tr("Close") : tr("OK"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("dbCloudErrorOk"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QPushButton* retry = nullptr;
    if (withRetry) {
        retry = buttons->addButton(tr("Retry"), QDialogButtonBox::AcceptRole);
        retry->setObjectName(QStringLiteral("dbCloudErrorRetry"));
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    }
    // Retry takes Enter and the focus when it is offered, otherwise the closing button does.
    QPushButton* first = retry ? retry : ok;
    first->setDefault(true);
    layout->addWidget(buttons);
    first->setFocus();
    // exec() stands first, so the result is not read after a failed run.
    return run.exec() && retry && run.result() == QDialog::Accepted;
}

void DbGateDialogBox::showMessage(const QString& text) {
    // Without a parent there is nothing to show the message on, and it is dropped.
    if (m_parent) showLoggedSnackBar(m_parent, SnackBar(text));
}

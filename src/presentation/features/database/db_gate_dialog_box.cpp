#include "presentation/features/database/db_gate_dialog_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString quoted(const QString& name) { return QStringLiteral("\"") + name + QStringLiteral("\""); }

}  // namespace

std::optional<QString> DbGateDialogBox::pickDatabaseFile() {
    const QString file = QFileDialog::getOpenFileName(m_parent, QString(), QString(),
                                                      QStringLiteral("SQLite DB (*.bq *.db *.sqlite *.sqlite3)"));
    if (file.isEmpty()) return std::nullopt;
    return file;
}

DbGateDialogs::SaveLocation DbGateDialogBox::pickExportTarget(const QString& suggestedName) {
    const QString file =
        QFileDialog::getSaveFileName(m_parent, QString(), suggestedName, QStringLiteral("Brelloquin DB (*.bq)"));
    if (file.isEmpty()) return {};
    return {file, false};
}

std::optional<QString> DbGateDialogBox::askName(const QString& initial, bool isRename) {
    QDialog dialog(m_parent);
    dialog.setObjectName(QStringLiteral("dbNameDialog"));
    dialog.setWindowTitle(isRename ? tr("Rename database") : tr("New database"));
    dialog.setMinimumWidth(320);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(tr("Name"), &dialog);
    auto* field = new QLineEdit(initial, &dialog);
    field->setObjectName(QStringLiteral("dbNameField"));
    label->setBuddy(field);
    layout->addWidget(label);
    layout->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbNameCancel"));
    QPushButton* accept = buttons->addButton(isRename ? tr("OK") : tr("Create"), QDialogButtonBox::AcceptRole);
    accept->setObjectName(QStringLiteral("dbNameAccept"));
    accept->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    field->selectAll();
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return field->text();
}

bool DbGateDialogBox::ask(const QString& title, const QString& text, const QString& accept, const char* acceptName) {
    QMessageBox box(m_parent);
    box.setObjectName(QStringLiteral("dbGateQuestion"));
    box.setWindowTitle(title);
    box.setText(text);
    QPushButton* cancel = box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("dbQuestionCancel"));
    QPushButton* yes = box.addButton(accept, QMessageBox::AcceptRole);
    yes->setObjectName(QString::fromLatin1(acceptName));
    box.setDefaultButton(yes);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == yes;
}

bool DbGateDialogBox::askDeleteLocal(const QString& name) {
    return ask(tr("Delete local DB?"), tr("Database %1 will be deleted from this device.").arg(quoted(name)),
               tr("Delete"), "dbQuestionDelete");
}

QString DbGateDialogBox::finalTitle(bool cloud, bool device) {
    if (!cloud) return tr("Confirm deleting from device");
    if (!device) return tr("Confirm deleting from cloud");
    return tr("Confirm deleting both copies");
}

QString DbGateDialogBox::finalText(const QString& name, bool cloud, bool device) {
    QStringList places;
    if (device) places << tr("from this device");
    if (cloud) places << tr("from cloud");
    return tr("Database %1 will be deleted %2.").arg(quoted(name), places.join(tr(" and "))) + QStringLiteral("\n\n") +
           tr("This action cannot be undone.");
}

bool DbGateDialogBox::confirmDeleteFinal(const QString& name, bool cloud, bool device) {
    return ask(finalTitle(cloud, device), finalText(name, cloud, device), tr("Confirm delete"), "dbQuestionConfirm");
}

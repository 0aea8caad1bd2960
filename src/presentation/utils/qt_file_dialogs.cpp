/*
 * Builds a QFileDialog for each request and passes it to ask(), which sets the start folder, opens
 * the dialog, waits as a coroutine and cleans up. A chosen file's folder is remembered under the
 * kind of file, and startFolder() reads it for the next dialog of that kind. The memory lives in
 * this object, which therefore has to outlive a request still waiting.
 */
#include "presentation/utils/qt_file_dialogs.h"

#include "presentation/utils/dialog_finished.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

// "Images" with png and jpg gives "Images (*.png *.jpg)", the form QFileDialog parses.
QString nameFilter(const QString& typeName, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) patterns << QStringLiteral("*.") + extension;
    return typeName + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The kind of file a dialog is for: the first extension it offers, else the
// suggested name's.
QString kindOf(const QStringList& extensions, const QString& suggestedName = {}) {
    if (!extensions.isEmpty()) return extensions.constFirst().toLower();
    // "Report.CSV" gives "csv", so upper and lower case share one remembered folder. Names without
    // a suffix share the empty kind.
    return QFileInfo(suggestedName).suffix().toLower();
}

}  // namespace

QtFileDialogs::QtFileDialogs(DocumentsFolder documentsFolder) : m_documentsFolder(std::move(documentsFolder)) {}

QString QtFileDialogs::startFolder(const QString& kind) const {
    const QString last = m_lastFolders.value(kind);
    // The remembered folder may have been deleted or unmounted since, so it is checked on each
    // use.
    if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
    return m_documentsFolder ? m_documentsFolder()
                             : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// Shows the dialog and waits until it closes; the chosen file, or none.
QCoro::Task<std::optional<QString>> QtFileDialogs::ask(QFileDialog* dialog, QString kind, QString suggestedName) {
    const QString folder = startFolder(kind);
    dialog->setDirectory(folder);
    if (!suggestedName.isEmpty()) dialog->selectFile(QDir(folder).filePath(suggestedName));
    const QPointer<QFileDialog> watched(dialog);
    // The dialog has to survive its closing, because the selected files are read from it after the
    // wait.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->open();
    const std::optional<int> result = co_await DialogFinished(dialog);
    std::optional<QString> chosen;
    // The parent may take the dialog along during the wait; then there is no result, and the
    // dialog is neither read nor deleted here.
    if (result && watched && *result == QDialog::Accepted && !watched->selectedFiles().isEmpty())
        chosen = watched->selectedFiles().constFirst();
    if (result && watched) watched->deleteLater();
    // Only a chosen file moves the remembered folder; a cancelled dialog leaves it as it was.
    if (chosen) m_lastFolders.insert(kind, QFileInfo(*chosen).absolutePath());
    co_return chosen;
}

QCoro::Task<FileDialogs::SaveAnswer> QtFileDialogs::pickSavePath(QWidget* parent, QString suggestedName) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const std::optional<QString> chosen = co_await ask(dialog, kindOf({}, suggestedName), suggestedName);
    // A default SaveAnswer has the kind cancelled, which also covers a dialog destroyed while it
    // was open.
    if (!chosen) co_return SaveAnswer{};
    co_return SaveAnswer::chosenPath(*chosen);
}

QCoro::Task<FileDialogs::SaveAnswer> QtFileDialogs::pickSavePathOfType(QWidget* parent, QString suggestedName,
                                                                       QString typeName, QStringList extensions) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(nameFilter(typeName, extensions));
    const std::optional<QString> chosen = co_await ask(dialog, kindOf(extensions, suggestedName), suggestedName);
    if (!chosen) co_return SaveAnswer{};
    co_return SaveAnswer::chosenPath(*chosen);
}

QCoro::Task<std::optional<QString>> QtFileDialogs::pickOpenFile(QWidget* parent, QString typeName,
                                                                QStringList extensions) {
    auto* dialog = new QFileDialog(parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(nameFilter(typeName, extensions));
    // With no suggested name, the first extension alone decides the kind, and no file is
    // preselected.
    co_return co_await ask(dialog, kindOf(extensions), QString());
}

QtFileDialogs& QtFileDialogs::app() {
    static QtFileDialogs dialogs;
    return dialogs;
}

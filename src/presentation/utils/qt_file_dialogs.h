#pragma once

#include "presentation/utils/file_dialogs.h"

#include <QHash>

#include <functional>

class QFileDialog;

// FileDialogs over QFileDialog, shown window-modal over the parent's window
// and awaited without a nested event loop. Each dialog starts in the folder
// of the last file chosen for the same kind of file (the first extension it
// offers, or the suggested name's), else in the documents folder.
class QtFileDialogs : public FileDialogs {
public:
    // The folder dialogs start in before a file of their kind was chosen;
    // the platform's documents folder when empty.
    using DocumentsFolder = std::function<QString()>;

    explicit QtFileDialogs(DocumentsFolder documentsFolder = {});

    QCoro::Task<SaveAnswer> pickSavePath(QWidget* parent, QString suggestedName) override;
    QCoro::Task<SaveAnswer> pickSavePathOfType(QWidget* parent, QString suggestedName, QString typeName,
                                               QStringList extensions) override;
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* parent, QString typeName,
                                                     QStringList extensions) override;

    // The app's dialogs.
    static QtFileDialogs& app();

    // The folder the next dialog for files with the extension `kind` starts in.
    QString startFolder(const QString& kind) const;

private:
    QCoro::Task<std::optional<QString>> ask(QFileDialog* dialog, QString kind, QString suggestedName);

    DocumentsFolder m_documentsFolder;
    QHash<QString, QString> m_lastFolders;
};

#pragma once

#include "presentation/utils/file_dialogs.h"

// FileDialogs over QFileDialog, shown window-modal over the parent's window
// and awaited without a nested event loop.
class QtFileDialogs : public FileDialogs {
public:
    QCoro::Task<SaveAnswer> pickSavePath(QWidget* parent, QString suggestedName) override;
    QCoro::Task<SaveAnswer> pickSavePathOfType(QWidget* parent, QString suggestedName, QString typeName,
                                               QStringList extensions) override;
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* parent, QString typeName,
                                                     QStringList extensions) override;

    // The app's dialogs.
    static QtFileDialogs& app();
};

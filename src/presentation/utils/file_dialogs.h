#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

// The platform's file open and save dialogs, behind an interface that tests
// answer. Each call finishes when its dialog has closed.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;

    // The answer of a save dialog.
    struct SaveAnswer {
        enum class Kind {
            chosen,        // `path` as the dialog gave it
            cancelled,     // dismissed
            notSupported,  // the platform has no save dialog
        };
        Kind kind = Kind::cancelled;
        QString path;

        static SaveAnswer chosenPath(QString path) { return {Kind::chosen, std::move(path)}; }
    };

    // The save dialog offering `suggestedName`, with no type filter and no
    // start folder of its own.
    virtual QCoro::Task<SaveAnswer> pickSavePath(QWidget* parent, QString suggestedName) = 0;

    // The save dialog offering `suggestedName` with one type group,
    // `typeName` over `extensions` (without dots). Where a platform's
    // dialog takes no type group, the plain save dialog.
    virtual QCoro::Task<SaveAnswer> pickSavePathOfType(QWidget* parent, QString suggestedName, QString typeName,
                                                       QStringList extensions) {
        Q_UNUSED(typeName);
        Q_UNUSED(extensions);
        return pickSavePath(parent, std::move(suggestedName));
    }

    // The open dialog with one type group, `typeName` over `extensions`
    // (without dots); none when no file was chosen.
    virtual QCoro::Task<std::optional<QString>> pickOpenFile(QWidget* parent, QString typeName,
                                                             QStringList extensions) = 0;
};

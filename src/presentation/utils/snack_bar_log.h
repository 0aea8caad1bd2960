#pragma once

#include <QString>

#include <functional>

class PreferenceStore;

// The message log: snackbar_messages.log in the documents folder, one line
// per shown message (local time, a blank, the text on one line), written
// only while logging is on. Appends happen in call order, each opening and
// closing the file; write errors are ignored.
class SnackBarLog {
public:
    // The folder the log lives in; the platform's documents folder by default.
    using DocumentsFolder = std::function<QString()>;

    explicit SnackBarLog(const PreferenceStore& prefs, DocumentsFolder documentsFolder = {});

    // Appends the trimmed text (line breaks turned into blanks) when it is
    // not empty and the logging switch is on at this moment.
    void log(const QString& text) const;

    QString filePath() const;

private:
    const PreferenceStore& m_prefs;
    DocumentsFolder m_documentsFolder;
};

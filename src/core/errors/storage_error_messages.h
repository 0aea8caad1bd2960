#pragma once

#include <QString>

#include <memory>

// The user-visible texts of storage failures, in plain English. The
// presentation installs a subclass that answers in the current language;
// errors ask current() when their text is shown, so a language change
// applies at once.
class StorageErrorMessages {
public:
    virtual ~StorageErrorMessages() = default;

    // What went wrong, from the library's result code.
    virtual QString diskFull() const { return QStringLiteral("The disk is full."); }
    virtual QString readWriteFailed() const { return QStringLiteral("The file could not be read or written."); }
    virtual QString dataDamaged() const { return QStringLiteral("The data read from the file is damaged."); }
    virtual QString outOfMemory() const { return QStringLiteral("The computer ran out of memory."); }
    virtual QString fileBusy() const { return QStringLiteral("The database is in use by another program."); }
    virtual QString fileReadOnly() const { return QStringLiteral("The file can only be read, not changed."); }
    virtual QString cannotOpenFile() const { return QStringLiteral("The file could not be opened."); }

    // What was being done when it went wrong.
    virtual QString changeNotSaved() const { return QStringLiteral("The change was not saved."); }
    virtual QString dataNotRead() const { return QStringLiteral("The data could not be read."); }
    virtual QString databaseNotOpened() const { return QStringLiteral("The database could not be opened."); }

    // The open database was closed because its file could not be read again
    // after a failure.
    virtual QString databaseClosedUnreadable() const {
        return QStringLiteral("The database file could not be read, so the database was closed. Nothing was changed.");
    }
    // A text read from a definition table (metadata, calendars, booking
    // rules) is longer than its column allows: `table` and `column` name it,
    // `row` says which row (its id or key, already short), `limit` is the
    // number of characters allowed.
    virtual QString storedTextTooLong(const QString& table, const QString& column, const QString& row,
                                      qsizetype limit) const {
        return QStringLiteral("The value of %1.%2 in row %3 is longer than the %4 characters allowed.")
            .arg(table, column, row, QString::number(limit));
    }
    // A text refused before it was saved: longer than `limit` characters,
    // the most table.column holds.
    virtual QString storedTextTooLongToStore(const QString& table, const QString& column, qsizetype limit) const {
        return QStringLiteral("The text for %1.%2 is longer than the %3 characters allowed; nothing was saved.")
            .arg(table, column, QString::number(limit));
    }
    // A failure that carries no message at all.
    virtual QString unknownFailure() const { return QStringLiteral("An unknown error occurred."); }

    // The messages in force; plain English until the presentation installs
    // its own.
    static const StorageErrorMessages& current();
    static void install(std::shared_ptr<const StorageErrorMessages> messages);
};

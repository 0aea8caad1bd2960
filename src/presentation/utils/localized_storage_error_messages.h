/*
 * Supplies the sentence shown to the user for each kind of storage failure. The two length
 * messages also take the place and the limit and fill them into numbered placeholders, which a
 * translation may put in another order.
 */
#pragma once

#include "core/errors/storage_error_messages.h"

#include <QCoreApplication>
#include <QLocale>

// The texts of storage failures in the current language; installed once at
// start (StorageErrorMessages::install). Each text is looked up when it is
// asked for, so a language change applies at once.
class LocalizedStorageErrorMessages : public StorageErrorMessages {
    // Gives tr() a translation context named after this class, which is no QObject; after a
    // rename, existing translations would no longer be found.
    Q_DECLARE_TR_FUNCTIONS(LocalizedStorageErrorMessages)
public:
    QString diskFull() const override { return tr("The disk is full."); }
    QString readWriteFailed() const override { return tr("The file could not be read or written."); }
    QString dataDamaged() const override { return tr("The data read from the file is damaged."); }
    QString outOfMemory() const override { return tr("The computer ran out of memory."); }
    QString fileBusy() const override { return tr("The database is in use by another program."); }
    QString fileReadOnly() const override { return tr("The file can only be read, not changed."); }
    QString cannotOpenFile() const override { return tr("The file could not be opened."); }
    QString changeNotSaved() const override { return tr("The change was not saved."); }
    QString dataNotRead() const override { return tr("The data could not be read."); }
    QString databaseNotOpened() const override { return tr("The database could not be opened."); }
    QString databaseClosedUnreadable() const override {
        return tr("The database file could not be read, so the database was closed. Nothing was changed.");
    }
    QString storedTextTooLong(const QString& table, const QString& column, const QString& row,
                              qsizetype limit) const override {
        // One arg() call fills all four values, so a percent sign and digit inside a name is not
        // taken for a placeholder. In an English locale, notes, body, 7 and 1000 read as
        // notes.body in row 7 and 1,000 characters.
        return tr("The value of %1.%2 in row %3 is longer than the %4 characters allowed.")
            .arg(table, column, row, QLocale().toString(limit));
    }
    QString storedTextTooLongToStore(const QString& table, const QString& column, qsizetype limit) const override {
        // No row is named here, so the limit takes %3.
        return tr("The text for %1.%2 is longer than the %3 characters allowed; nothing was saved.")
            .arg(table, column, QLocale().toString(limit));
    }
    QString unknownFailure() const override { return tr("An unknown error occurred."); }
};

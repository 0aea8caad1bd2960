/*
 * Puts the wording of the database gate behind two interfaces at once, so one object can serve
 * both the code that reports failures and the code that fills the cards. Every method is const and
 * returns its text by value.
 */
#pragma once

#include "application/db/db_gate_messages.h"
#include "presentation/features/database/db_gate_tiles.h"

#include <QCoreApplication>

// The database gate's texts in the current language: its failure texts and
// those of the cards.
class DbGateTexts : public DbGateMessages, public DbGateTileTexts {
    // Gives the class a tr() without making it a QObject. Translations are looked up under the
    // name written here, so renaming it separates the texts from their existing translations.
    Q_DECLARE_TR_FUNCTIONS(DbGateTexts)
public:
    QString fileNotFound(const QString& path) const override;
    QString invalidDbFile(const QString& path) const override;
    QString emptyDbFile(const QString& path) const override;
    QString pickedFileNotDb(const QString& path) const override;
    QString unfinishedJournal(const QString& path) const override;
    QString damagedJournal(const QString& path) const override;
    QString missingAppMeta(const QString& path) const override;
    QString exportNeedsBq() const override;

    QString cloudLabel(CloudTileState state) const override;
    QString notFoundInCloud() const override;
    QString cloudNotConnected() const override;
    QString cloudMismatch() const override;
    QString unnamedCloudTitle(int number) const override;
    QString linkedSubtitle(const QString& cloudName) const override;
    QString localSubtitle() const override;
    QString cloudOnlySubtitle(const QString& cloudName) const override;
};

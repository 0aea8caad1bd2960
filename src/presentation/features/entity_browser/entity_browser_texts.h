/*
 * Supplies the entity browser's visible texts through static functions that look up the
 * translation on every call. A widget that keeps a returned string therefore has to ask again
 * after a language change, as EntityBrowserTopBar does in retranslate.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

// The texts of the entity browser's screens (the host page, the page, the
// table list and its dialogs) in the current language.
class EntityBrowserTexts {
    // Provides tr() without QObject and makes the class name the translation context, so renaming
    // the class detaches existing translations.
    Q_DECLARE_TR_FUNCTIONS(EntityBrowserTexts)
public:
    static QString dbNotOpened() { return tr("DB not opened"); }
    // The error is joined on after the lookup, because only the fixed prefix can be a translation
    // key.
    static QString metaLoadFailed(const QString& error) { return tr("Meta load failed: ") + error; }
    static QString metaRegistryEmpty() { return tr("Meta registry is empty"); }
    static QString fileTriggersNotRun() {
        return tr("This database holds triggers of its own; Brelloquin does not run them.");
    }

    static QString tables() { return tr("Tables"); }
    static QString hidden() { return tr("Hidden"); }
    static QString search() { return tr("Search..."); }
    static QString clear() { return tr("Clear"); }
    static QString add() { return tr("Add"); }
    static QString importCsv() { return tr("Import CSV"); }
    // The trailing space belongs to the translation key.
    static QString newRecord() { return tr("New record: "); }

    static QString hiddenTables() { return tr("Hidden tables"); }
    static QString cancel() { return tr("Cancel"); }
    static QString save() { return tr("Save"); }

    static QString tableMode() { return tr("Table"); }
    static QString calendarMode() { return tr("Calendar"); }
    static QString recordSource() { return tr("Record source"); }
    static QString sourceStart() { return tr("Start"); }
    static QString createRecord() { return tr("Create record"); }
    static QString create() { return tr("Create"); }
};

/*
 * Builds the user-visible strings as static functions without any stored state. Most go through
 * the translator at the moment of the call, and the callers' numbers, names and error texts are
 * then put into the numbered placeholders. A label that was already set therefore keeps its old
 * wording until someone calls the function again and sets it anew.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

// The texts of the bulk update dialog and its job, in the current language.
class BulkUpdateTexts {
    // Gives this plain class a tr() whose translation context is the name written here.
    // Translations are looked up under that context, so a changed name no longer finds the
    // existing entries.
    Q_DECLARE_TR_FUNCTIONS(BulkUpdateTexts)
public:
    static QString title() { return tr("Bulk update data"); }
    static QString headerLine(const QString& table) {
        return tr("Table: %1. All visible records in the current selection will be updated.").arg(table);
    }
    static QString badge(qsizetype n) { return tr("Selected: %1").arg(n); }
    static QString rowsLoading() { return tr("The table's records are still loading. Try again once they are shown."); }
    static QString whatToChange() { return tr("What to change"); }
    static QString selectionPreview() { return tr("Selection preview"); }
    static QString changeLabel() { return tr("Change"); }
    static QString modeSkip() { return tr("Do not change"); }
    static QString modeConstant() { return tr("Constant value"); }
    static QString modeComputed() { return tr("Computed value"); }
    static QString modeClear() { return tr("Clear"); }
    static QString value() { return tr("Value"); }
    static QString valueId() { return tr("Value ID"); }
    static QString valueIdHint() { return tr("Enter related record ID"); }
    static QString no() { return tr("No"); }
    static QString yes() { return tr("Yes"); }
    static QString expressionLabel() { return tr("SQL expression"); }
    static QString expressionHint() {
        // The SQL stays outside tr() because keywords and quoted column names must not be
        // translated. Only the joining word is, and it replaces %1.
        return QStringLiteral("\"sum\" * 1.2 %1 CASE WHEN \"paid\" = 1 THEN NULL ELSE \"note\" END").arg(tr("or"));
    }
    static QString expressionHelp() {
        return tr("The expression is executed for each row in UPDATE. You can reference columns of the current table.");
    }
    static QString clearNote() { return tr("The field will be cleared: value will become NULL."); }
    static QString expectedInteger() { return tr("Expected integer"); }
    static QString expectedNumber() { return tr("Expected number"); }
    static QString enterExpression() { return tr("Enter SQL expression"); }
    static QString selectionEmpty() { return tr("Current selection is empty."); }
    static QString previewCurrent(qsizetype s) {
        return tr("Current and new values are shown for the first %1 records.").arg(s);
    }
    static QString previewPartial(qsizetype s, qsizetype n) {
        return tr("First %1 records of %2 are shown.").arg(s).arg(n);
    }
    static QString hintNoDraft() { return tr("First choose fields to change."); }
    static QString hintStale() { return tr("Changes are not calculated yet. Press Preview."); }
    static QString hintCurrent() { return tr("Preview is calculated from sample rows of this selection."); }
    static QString noRows() { return tr("No rows for preview"); }
    static QString previewFailed(const QString& error) { return tr("Preview calculation failed: %1").arg(error); }
    static QString fieldsChanged(const QString& labels) { return tr("Fields will be changed: %1").arg(labels); }
    static QString noChanges() { return tr("No changes selected."); }
    static QString cancel() { return tr("Cancel"); }
    static QString update() { return tr("Update"); }
    static QString confirmTitle() { return tr("Confirm update"); }
    static QString confirmText(qsizetype n, const QString& table) {
        // Both values go in with one arg() call, which takes strings only, hence QString::number.
        // The single pass never rescans inserted text: for 40 records and a table named a%1, the
        // name still appears as a%1. With chained calls, a placeholder inside a name inserted
        // first would be filled by the next value.
        return tr("Update %1 records in table \"%2\"?").arg(QString::number(n), table);
    }
    static QString updated(qint64 u) { return tr("Updated %1 records.").arg(u); }
    static QString updatedBlocked(qint64 u, qint64 t, qint64 b) {
        // Chained calls are fine here since digits cannot contain a placeholder. Each call fills
        // the lowest number left, so the order matters: 7, 10 and 3 give "Updated 7 of 10. Blocked
        // by rules: 3."
        return tr("Updated %1 of %2. Blocked by rules: %3.").arg(u).arg(t).arg(b);
    }
    static QString applyFailed(const QString& error) { return tr("Bulk update failed: %1").arg(error); }
    static QString invalidExpression(const QString& reason) { return tr("Invalid SQL expression: %1").arg(reason); }
    static QString progress(qint64 done, qint64 total) { return tr("Updating records: %1 of %2").arg(done).arg(total); }
    static QString cancelled() { return tr("Bulk update cancelled: nothing was changed."); }
    // Not translated. The leading space lets it be appended directly to a label.
    static QString lookupTag() { return QStringLiteral(" • lookup id"); }
};

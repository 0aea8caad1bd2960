/*
 * Supplies user-visible texts through static functions that hold no state. Each call looks its
 * text up again with tr(), so a call after a language change gives the new language, while a
 * widget keeps the string it was given until its owner asks again. Texts that carry a name or a
 * number are joined from translated pieces around the value, and names pass through quoted()
 * first.
 */
#pragma once

#include <QCoreApplication>
#include <QString>

// The texts of the grid's header menu, the column filter dialog, the preset
// bar, the preset manager and the preset editor, in the current language.
class PresetTexts {
    // Gives the class a static tr() without making it a QObject. The argument is the context under
    // which translations are stored, so renaming it cuts the texts off from their existing
    // translations.
    Q_DECLARE_TR_FUNCTIONS(PresetTexts)
public:
    // Header menu.
    static QString menuFilter() { return tr("Filter..."); }
    static QString menuClearFilter() { return tr("Clear filter"); }
    static QString menuGroup() { return tr("Group"); }
    static QString menuUngroup() { return tr("Ungroup"); }
    static QString menuCollapseAll() { return tr("Collapse all groups"); }
    static QString menuExpandAll() { return tr("Expand all groups"); }
    static QString menuAutoSum() { return tr("Auto sum"); }
    static QString menuRemoveAutoSum() { return tr("Remove auto sum"); }
    static QString menuSortAscending() { return tr("Sort ascending"); }
    static QString menuSortDescending() { return tr("Sort descending"); }
    static QString menuResetSorting() { return tr("Reset sorting"); }

    // Filter dialog.
    static QString filterTitle(const QString& label) { return tr("Filter: ") + label; }
    static QString operatorLabel() { return tr("Operator"); }
    static QString between() { return tr("Between (inclusive)"); }
    // The lookup key is the context plus the English source text. Another tr("From") in this class
    // would share this translation, and changing the English wording needs a new translation
    // entry.
    static QString from() { return tr("From"); }
    static QString to() { return tr("To"); }
    static QString value() { return tr("Value"); }
    static QString apply() { return tr("Apply"); }
    static QString opEquals() { return tr("Equals"); }
    static QString opNotEqual() { return tr("Not equal"); }
    static QString opLessThan() { return tr("Less than"); }
    static QString opLessOrEqual() { return tr("Less than or equal"); }
    static QString opGreaterThan() { return tr("Greater than"); }
    static QString opGreaterOrEqual() { return tr("Greater than or equal"); }
    static QString opContains() { return tr("Contains"); }
    // The words in brackets tell the user how to type the list, so they have to agree with the way
    // the input is split.
    static QString opInList() { return tr("In list (comma-separated)"); }
    static QString opNotInList() { return tr("Not in list (comma-separated)"); }
    static QString opEmpty() { return tr("Empty"); }
    static QString opNotEmpty() { return tr("Not empty"); }
    static QString enterBothBoundaries() { return tr("Enter both range boundaries"); }
    // The wording lets both boundaries be equal: 5 to 5 fits it, 6 to 5 does not.
    static QString lowerExceedsUpper() { return tr("The lower boundary must not exceed the upper boundary"); }
    static QString invalidDate() { return tr("Invalid date"); }
    static QString invalidDateTime() { return tr("Invalid date and time"); }

    // Shared buttons.
    static QString cancel() { return tr("Cancel"); }
    // PresetPrompt::askText() labels its accepting button with this and its rejecting one with
    // cancel().
    static QString ok() { return tr("OK"); }
    static QString retry() { return tr("Retry"); }

    // Preset bar and manager.
    static QString presets() { return tr("Presets"); }
    static QString templates() { return tr("Templates"); }
    static QString close() { return tr("Close"); }
    static QString newPreset() { return tr("New"); }
    // A count of 1200 gives "1200 fields": the digits are written without group separators. The
    // space before the word is part of the translatable text, so a translation must keep it.
    static QString fieldCount(qsizetype count) { return QString::number(count) + tr(" fields"); }
    static QString writeToTemplateTip() { return tr("Write preset to template"); }
    static QString editPresetTip() { return tr("Edit preset"); }
    static QString deletePresetTip() { return tr("Delete preset"); }
    static QString noTemplates() { return tr("No templates"); }
    static QString loadFromTemplateTip() { return tr("Load preset from template"); }
    static QString updateTemplateTip() { return tr("Update template from preset"); }
    static QString deleteTemplateTip() { return tr("Delete template"); }
    static QString basePresetUndeletable() { return tr("The Base preset cannot be deleted."); }
    static QString baseTemplateUndeletable() { return tr("The Base template cannot be deleted."); }
    static QString noPresetsToWrite() { return tr("No presets to write to template."); }
    static QString noTemplatesToUpdate() { return tr("No templates to update."); }
    static QString creationError() { return tr("Preset creation error"); }
    static QString deletePresetTitle() { return tr("Delete preset?"); }
    // For the name Sales this gives: Preset "Sales" will be deleted. The name stays between the
    // two translated pieces in every language, and the spaces next to it belong to those pieces.
    static QString deletePresetText(const QString& name) {
        return tr("Preset ") + quoted(name) + tr(" will be deleted.");
    }
    static QString deleteTemplateTitle() { return tr("Delete template?"); }
    // The closing piece has the same source text as in deletePresetText(), so one translation
    // serves both and has to fit after a preset as well as after a template.
    static QString deleteTemplateText(const QString& name) {
        return tr("Template ") + quoted(name) + tr(" will be deleted.");
    }
    static QString deleteAction() { return tr("Delete"); }
    static QString writeTemplateTitle() { return tr("Write to template"); }
    static QString writeTemplateText() { return tr("Create a new template or update an existing one?"); }
    // This and updateTemplate() are worded as the two answers to the question in
    // writeTemplateText().
    static QString newTemplate() { return tr("New template"); }
    static QString updateTemplate() { return tr("Update template"); }
    static QString newTemplateNameTitle() { return tr("New template name"); }
    static QString name() { return tr("Name"); }
    static QString chooseTemplate() { return tr("Choose template"); }
    static QString choosePreset() { return tr("Choose preset"); }
    // Unlike updateTemplate(), this ends with the quoted name, and its source text has a trailing
    // space that keeps the two apart.
    static QString updateTemplateNamed(const QString& name) { return tr("Update template ") + quoted(name); }
    static QString importTitle() { return tr("Import template"); }
    static QString importText() { return tr("How should the template be applied?"); }
    // This and intoExisting() read as answers to importText() and make little sense without that
    // question.
    static QString intoNew() { return tr("Into new"); }
    static QString intoExisting() { return tr("Into existing"); }

    // Preset editor.
    static QString presetName() { return tr("Preset name"); }
    // A separate source text from the short "New" of newPreset(), so each has its own translation.
    static QString newPresetName() { return tr("New preset"); }
    static QString save() { return tr("Save"); }
    static QString chooseAtLeastOneField() { return tr("Choose at least one field."); }

private:
    // Adds the same straight quotes in every language, as they are not part of a translated text.
    // Quotes inside the name are left as they are, and an empty name gives just the two quotes.
    static QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
};

/*
 * Turns a stored table row and its field list into the starting values of the table settings
 * dialog, so that the key field and the search fields handed over name entries of the option list.
 */
#include "application/builder/builder_page_dialogs.h"

#include <algorithm>

namespace builder {

FieldRow EditEntityForm::idOption() {
    FieldRow id;
    id.name = QStringLiteral("id");
    id.label = QStringLiteral("ID");
    id.type = QStringLiteral("int");
    id.isNullable = false;
    id.isReadonly = true;
    id.isHidden = false;
    return id;
}

EditEntityForm EditEntityForm::initial(const EntityRow& entity, const QList<FieldRow>& fields) {
    EditEntityForm form;
    form.title = entity.title;
    // The built-in option goes in first, so front() below exists even for a table without fields.
    form.options << idOption() << fields;
    const auto isOption = [&form](const QString& name) {
        return std::any_of(form.options.cbegin(), form.options.cend(),
                           [&name](const FieldRow& option) { return option.name == name; });
    };
    form.keyField = isOption(entity.keyField) ? entity.keyField : form.options.front().name;
    // Stored names "title" and "gone", with only "title" among the options, give "title".
    for (const QString& name : entity.searchFields)
        if (isOption(name)) form.searchFields << name;
    if (form.searchFields.isEmpty()) form.searchFields << form.keyField;
    form.templateSeedData = entity.templateSeedData;
    return form;
}

}  // namespace builder

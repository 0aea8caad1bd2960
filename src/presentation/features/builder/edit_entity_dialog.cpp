/*
 * Fills a form with a table's settings and turns it back into a result on Save. The title, key
 * field and switch live in their widgets until then, while the search fields are kept in
 * m_searchFields, because the page shows them only as a summary line. Each change of that list has
 * to be followed by showSearchFields, or the summary goes stale.
 */
#include "presentation/features/builder/edit_entity_dialog.h"

#include "presentation/features/builder/builder_dialog_fields.h"
#include "presentation/features/builder/multi_field_picker_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

EditEntityDialog::EditEntityDialog(const builder::EditEntityForm& form, QWidget* parent)
    : DialogFrame(parent), m_form(form), m_searchFields(form.searchFields) {
    setObjectName(QStringLiteral("editEntityDialog"));
    setTitle(tr("Table settings"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_title = addLabelledField(column, body, tr("Title"));
    m_title->setObjectName(QStringLiteral("editEntityTitle"));
    m_title->setText(form.title);

    auto* keyPair = new QVBoxLayout;
    keyPair->setSpacing(4);
    auto* keyCaption = new QLabel(tr("Key field"), body);
    m_keyField = new QComboBox(body);
    m_keyField->setObjectName(QStringLiteral("editEntityKeyField"));
    m_keyField->setAccessibleName(tr("Key field"));
    keyCaption->setBuddy(m_keyField);
    for (const builder::FieldRow& option : form.options) m_keyField->addItem(option.label, option.name);
    // findData gives -1 for a key field that is not among the options, and max turns this into the
    // first option.
    m_keyField->setCurrentIndex(std::max(0, m_keyField->findData(form.keyField)));
    keyPair->addWidget(keyCaption);
    keyPair->addWidget(m_keyField);
    column->addLayout(keyPair);

    auto* search = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogContentsView), tr("Search fields"), body);
    search->setObjectName(QStringLiteral("editEntitySearchFields"));
    search->setProperty("buttonStyle", QStringLiteral("outlined"));
    // Keeps Enter in the title field from opening the picker.
    search->setAutoDefault(false);
    connect(search, &QPushButton::clicked, this, &EditEntityDialog::pickSearchFields);
    column->addWidget(search, 0, Qt::AlignLeft);
    m_searchSummary = new QLabel(body);
    m_searchSummary->setObjectName(QStringLiteral("editEntitySearchSummary"));
    m_searchSummary->setWordWrap(true);
    m_searchSummary->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(m_searchSummary);

    m_seed = addSeedSwitch(column, body, tr("Reference data in template"),
                           tr("When the template is installed, rows of this table will be added automatically."));
    m_seed->setObjectName(QStringLiteral("editEntitySeed"));
    m_seed->setChecked(form.templateSeedData);
    setBody(body, 420);

    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this,
            &EditEntityDialog::save);
    // Needs the summary label, so it runs after the body is built.
    showSearchFields();
}

// The first occurrence keeps its place: a, b, a becomes a, b.
void EditEntityDialog::setSearchFields(const QStringList& names) {
    m_searchFields.clear();
    for (const QString& name : names)
        if (!m_searchFields.contains(name)) m_searchFields << name;
    showSearchFields();
}

void EditEntityDialog::pickSearchFields() {
    // The picker starts from the current list; closing it without a choice leaves that list
    // untouched.
    if (const std::optional<QStringList> picked =
            MultiFieldPickerDialog::pick(this, m_form.options, m_searchFields, tr("Search fields")))
        setSearchFields(*picked);
}

// The list holds technical names, and the summary shows their labels. A name that no option
// carries is shown as it is, so a field unknown to the options stays visible.
void EditEntityDialog::showSearchFields() {
    QStringList labels;
    for (const QString& name : m_searchFields) {
        QString label = name;
        for (const builder::FieldRow& option : m_form.options)
            if (option.name == name) {
                label = option.label;
                break;
            }
        labels << label;
    }
    m_searchSummary->setText(labels.join(QStringLiteral(", ")));
    // An empty list hides the line, so it takes no room in the column.
    m_searchSummary->setVisible(!labels.isEmpty());
}

void EditEntityDialog::save() {
    const QString title = m_title->text().trimmed();
    // A title of spaces only counts as empty, and the dialog stays open without a result.
    if (title.isEmpty()) return;
    // The list may still be the one the form came with, which did not pass through
    // setSearchFields, so repeated names are dropped here too.
    QStringList unique;
    for (const QString& name : m_searchFields)
        if (!unique.contains(name)) unique << name;
    // The key field is given by its technical name, the combo's data; with no options that is an
    // empty string.
    m_result = builder::EditEntityResult{title, m_keyField->currentData().toString(), unique, m_seed->isChecked()};
    accept();
}

/*
 * Shows the lookup settings as editable rows and writes every edit straight into the caller's
 * settings, with no separate apply step. The rows are made once, from the settings as they stand
 * at construction, so a handler that changes what should be shown first stores the change and then
 * calls m_rebuild. Handlers remember list positions, which hold only until a condition is removed;
 * this is why the rebuild has to follow each removal.
 */
#include "presentation/features/builder/lookup_settings_section.h"

#include "presentation/features/builder/base_filter_field_row.h"
#include "presentation/features/builder/builder_dialog_fields.h"
#include "presentation/features/builder/filter_operation_row.h"
#include "presentation/features/builder/path_picker_dialog.h"
#include "presentation/features/builder/pick_path_row.h"
#include "presentation/features/builder/section_header_with_join.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace builder;

// The settings and inputs are kept by reference and used by later clicks, so both must outlive
// this widget.
LookupSettingsSection::LookupSettingsSection(EditFieldSettings& settings, const EditFieldInputs& inputs, bool narrow,
                                             std::function<void()> rebuild, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_inputs(inputs), m_narrow(narrow), m_rebuild(std::move(rebuild)) {
    setObjectName(QStringLiteral("lookupSettingsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    m_labelFields = addLabelledField(column, this, tr("Display fields (comma-separated)"));
    m_labelFields->setObjectName(QStringLiteral("lookupLabelFields"));
    m_labelFields->setText(m_settings.lookupLabel);
    // Typing is stored without a rebuild, which would replace the box while the user is still in
    // it.
    connect(m_labelFields, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_settings.lookupLabel = text; });

    m_addField = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Add field"), this);
    m_addField->setObjectName(QStringLiteral("lookupAddField"));
    m_addField->setProperty("buttonStyle", QStringLiteral("filled"));
    connect(m_addField, &QPushButton::clicked, this, [this] {
        const std::optional<QString> path =
            PathPickerDialog::pick(this, tr("Field selection"), m_inputs.lookupTree.nodes);
        if (!path) return;
        // A blank text is replaced by the path, otherwise the path is appended: "name" and a
        // picked "city" give "name, city". The box itself is not updated here; the rebuild shows
        // the new text.
        m_settings.lookupLabel =
            m_settings.lookupLabel.trimmed().isEmpty() ? *path : m_settings.lookupLabel + QStringLiteral(", ") + *path;
        m_rebuild();
    });
    column->addWidget(m_addField, 0, Qt::AlignLeft);

    m_search = new QCheckBox(tr("Show search in picker"), this);
    m_search->setObjectName(QStringLiteral("lookupSearch"));
    m_search->setChecked(m_settings.enableSearch);
    connect(m_search, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.enableSearch = on;
        m_rebuild();
    });
    column->addWidget(m_search);

    column->addWidget(sectionDivider(this));
    addBaseFilter(column);
    column->addWidget(sectionDivider(this));
    addRelationFilter(column);
}

// Each condition takes two rows, one for its field and one for its operation, and both write to
// the same entry of baseFilters. The header is told whether there are at least two conditions,
// since a join needs two to connect.
void LookupSettingsSection::addBaseFilter(QVBoxLayout* column) {
    column->addWidget(new SectionHeaderWithJoin(
        tr("Filter by own fields"), tr("Filters records in lookup/collection. Example: field paid + Equals = 0."),
        m_narrow, m_settings.baseFilters.size() >= 2, m_settings.baseJoin,
        [this](const QString& join) {
            m_settings.baseJoin = join;
            m_rebuild();
        },
        [this] {
            // Clearing drops the conditions only; the chosen baseJoin stays for conditions added
            // later.
            m_settings.baseFilters.clear();
            m_rebuild();
        },
        this));
    // This holds only pointers into m_inputs, so no tree is copied for the rows.
    const BaseFilterTrees trees{&m_inputs.tableOwnTree, &m_inputs.lookupOwnTree};
    for (qsizetype i = 0; i < m_settings.baseFilters.size(); ++i) {
        const FilterSeed& rule = m_settings.baseFilters.at(i);
        column->addWidget(new BaseFilterFieldRow(
            rule, m_narrow, trees,
            [this, i](const FilterSeed& changed) {
                // The row hands back a whole rule, which replaces the stored one at this position.
                m_settings.baseFilters[i] = changed;
                m_rebuild();
            },
            this));
        column->addWidget(new FilterOperationRow(
            rule, m_narrow,
            [this, i](const FilterSeed& changed, bool rebuild) {
                m_settings.baseFilters[i] = changed;
                // The change is stored in either case; the operation row decides whether the
                // section must also be rebuilt.
                if (rebuild) m_rebuild();
            },
            [this, i] {
                // Later conditions move down by one: after removing index 1 of three, the last one
                // is at 1 while its row still holds 2. The rebuild gives the rows matching
                // positions again.
                m_settings.baseFilters.removeAt(i);
                m_rebuild();
            },
            this));
    }
    m_addCondition = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Add condition"), this);
    m_addCondition->setObjectName(QStringLiteral("baseFilterAdd"));
    connect(m_addCondition, &QPushButton::clicked, this, [this] {
        // The condition is stored at once, before a field is picked, with "lookup" and "eq" preset
        // and the other two texts empty.
        m_settings.baseFilters << FilterSeed{QString(), QStringLiteral("lookup"), QStringLiteral("eq"), QString()};
        m_rebuild();
    });
    column->addWidget(m_addCondition, 0, Qt::AlignLeft);
}

// Each pair takes two picker rows: the source comes from the table's own tree, the target from the
// related table's tree. Both are stored as paths, and labels serve for display only.
void LookupSettingsSection::addRelationFilter(QVBoxLayout* column) {
    column->addWidget(new SectionHeaderWithJoin(
        tr("Relation filter"), tr("Links lookup fields: selected value in one field restricts the list in the second."),
        m_narrow, m_settings.crossFilters.size() >= 2, m_settings.crossJoin,
        [this](const QString& join) {
            m_settings.crossJoin = join;
            m_rebuild();
        },
        [this] {
            m_settings.crossFilters.clear();
            m_rebuild();
        },
        this));
    // Without a path the prompt text is shown; a path that has no label is shown as the path
    // itself.
    const auto shown = [](const std::optional<QString>& path, const PathLabels& labels) {
        return path ? labels.value(*path, *path) : tr("Select field");
    };
    for (qsizetype i = 0; i < m_settings.crossFilters.size(); ++i) {
        const CrossFilterSeed pair = m_settings.crossFilters.at(i);
        PickPathRowArgs source;
        source.narrow = m_narrow;
        source.label = tr("Filter source");
        source.valueText = shown(pair.source, m_inputs.tableTree.labelsByPath);
        source.isPlaceholder = !pair.source;
        source.nodes = m_inputs.tableTree.nodes;
        source.onPicked = [this, i](const QString& path) {
            // Only the source is replaced; a target picked earlier stays as it is.
            m_settings.crossFilters[i].source = path;
            m_rebuild();
        };
        column->addWidget(new PickPathRow(std::move(source), this));

        // The button is passed on as the trailing widget of the target row, but it deletes the
        // whole pair.
        auto* remove = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString());
        remove->setObjectName(QStringLiteral("crossFilterDelete"));
        remove->setToolTip(tr("Delete condition"));
        connect(remove, &QPushButton::clicked, this, [this, i] {
            m_settings.crossFilters.removeAt(i);
            m_rebuild();
        });
        PickPathRowArgs target;
        target.narrow = m_narrow;
        target.label = tr("Field to apply to (in related table)");
        target.valueText = shown(pair.target, m_inputs.lookupTree.labelsByPath);
        target.isPlaceholder = !pair.target;
        target.nodes = m_inputs.lookupTree.nodes;
        // The target can be picked only once the pair has a source; the rebuild after picking the
        // source enables this row.
        target.enabled = pair.source.has_value();
        target.trailing = remove;
        target.onPicked = [this, i](const QString& path) {
            m_settings.crossFilters[i].target = path;
            m_rebuild();
        };
        column->addWidget(new PickPathRow(std::move(target), this));
    }
    m_addPair = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), tr("Add condition"), this);
    m_addPair->setObjectName(QStringLiteral("crossFilterAdd"));
    connect(m_addPair, &QPushButton::clicked, this, [this] {
        // The new pair is stored right away, and the rebuild then makes its two rows.
        m_settings.crossFilters << CrossFilterSeed{};
        m_rebuild();
    });
    column->addWidget(m_addPair, 0, Qt::AlignLeft);
}

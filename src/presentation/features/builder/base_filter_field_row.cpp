/*
 * Shows the source table and the field of one filter rule, and reports each choice as a changed
 * copy of that rule through onChanged. The rule is captured at construction and not updated
 * afterwards, so the owner has to build a new row from the reported rule for further changes to
 * add up. The rule's scope selects the tree that supplies the field labels and the nodes to pick
 * from.
 */
#include "presentation/features/builder/base_filter_field_row.h"

#include "presentation/features/builder/pick_path_row.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace builder;

BaseFilterFieldRow::BaseFilterFieldRow(const FilterSeed& rule, bool narrow, BaseFilterTrees trees,
                                       std::function<void(const FilterSeed&)> onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("baseFilterFieldRow"));
    // A scope other than "self", an empty one included, is shown as the related table.
    const bool self = rule.scope == QLatin1String("self");
    m_source = new QComboBox;
    m_source->setObjectName(QStringLiteral("baseFilterSource"));
    m_source->setToolTip(tr("Source"));
    m_source->addItem(tr("Related table"), QStringLiteral("lookup"));
    m_source->addItem(tr("Current table"), QStringLiteral("self"));
    m_source->setCurrentIndex(self ? 1 : 0);
    // Captures the rule by value, because the caller's reference need not outlive the constructor.
    connect(m_source, &QComboBox::activated, this, [this, rule, onChanged](int index) {
        FilterSeed changed = rule;
        const QString scope = m_source->itemData(index).toString();
        changed.scope = scope.isEmpty() ? QStringLiteral("lookup") : scope;
        // A field path belongs to the tree of its scope, so it cannot be kept when the source is
        // chosen anew.
        changed.field.clear();
        if (onChanged) onChanged(changed);
    });

    // Either tree may be null. The picker then gets no nodes, and a chosen field shows its raw
    // path, as does a path that has no label in the tree.
    const PathTreeResult* tree = self ? trees.self : trees.lookup;
    PickPathRowArgs args;
    args.narrow = narrow;
    args.label = tr("Field");
    args.isPlaceholder = rule.field.isEmpty();
    args.valueText = rule.field.isEmpty() ? tr("Select field")
                                          : (tree ? tree->labelsByPath.value(rule.field, rule.field) : rule.field);
    if (tree) args.nodes = tree->nodes;
    args.onPicked = [rule, onChanged](const QString& path) {
        FilterSeed changed = rule;
        changed.field = path;
        if (onChanged) onChanged(changed);
    };
    // On a wide row the source box is handed to the picker as its leading widget, so it must be
    // set before args is moved. On a narrow row it gets a line of its own above the picker.
    if (!narrow) {
        m_source->setFixedWidth(180);
        args.leading = m_source;
        m_field = new PickPathRow(std::move(args), this);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_field);
    } else {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        column->addWidget(m_source);
        m_field = new PickPathRow(std::move(args), this);
        column->addWidget(m_field);
    }
}

/*
 * Holds the settings of a saved grid view and derives changed copies of it. The constructor moves
 * its by-value arguments into the members, and copyWith() starts from a full copy and overwrites
 * the parts that are set, leaving the source untouched.
 */
#include "data/repositories/view_preset.h"

ViewPreset::ViewPreset(qint64 id, QString entityKey, QString name, QStringList columns, QMap<QString, double> widths,
                       QList<PresetFilter> filters, QStringList groupBy, QStringList totals,
                       std::optional<SortSpec> sort, QMap<QString, bool> groupSorts, QStringList collapsedGroups,
                       bool isTemplate)
    : m_id(id), m_entityKey(std::move(entityKey)), m_name(std::move(name)), m_columns(std::move(columns)),
      m_widths(std::move(widths)), m_filters(std::move(filters)), m_groupBy(std::move(groupBy)),
      m_totals(std::move(totals)), m_sort(std::move(sort)), m_groupSorts(std::move(groupSorts)),
      m_collapsedGroups(std::move(collapsedGroups)), m_isTemplate(isTemplate) {}

ViewPreset ViewPreset::copyWith(const Changes& changes) const {
    ViewPreset copy = *this;
    if (changes.id) copy.m_id = *changes.id;
    if (changes.name) copy.m_name = *changes.name;
    // A set list replaces the old one whole, with no merging, so a set but empty list clears it.
    if (changes.columns) copy.m_columns = *changes.columns;
    if (changes.widths) copy.m_widths = *changes.widths;
    if (changes.filters) copy.m_filters = *changes.filters;
    if (changes.groupBy) copy.m_groupBy = *changes.groupBy;
    if (changes.totals) copy.m_totals = *changes.totals;
    // Only the outer optional is tested. Assigning a bare std::nullopt to changes.sort unsets that
    // outer one and so keeps the old sort.
    if (changes.sort) copy.m_sort = *changes.sort;
    if (changes.groupSorts) copy.m_groupSorts = *changes.groupSorts;
    if (changes.collapsedGroups) copy.m_collapsedGroups = *changes.collapsedGroups;
    if (changes.isTemplate) copy.m_isTemplate = *changes.isTemplate;
    return copy;
}

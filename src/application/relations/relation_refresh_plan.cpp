/*
 * Decides how much of a relation grid must be read again after a set of writes. The decide method
 * walks the link entity, the filters and the columns of the grid, and a Planner compares the
 * entities behind them with the write report. All checks share one reload flag that is raised but
 * not lowered. Row keys for a partial refresh are gathered on the way and dropped if the flag ends
 * up set, so a plan carries either keys or a full reload.
 */
#include "application/relations/relation_refresh_plan.h"

namespace {

struct Planner {
    const RelationRefreshPlan::Inputs& in;
    const RowWriteReport& report;
    bool reload = false;

    const EntityMeta* entity(const QString& key) const {
        // The result points into the registry, so it holds only while the registry is left
        // unchanged.
        const auto it = in.registry->constFind(key);
        return it == in.registry->constEnd() ? nullptr : &it.value();
    }

    bool wroteEntity(const QString& key) const {
        const EntityMeta* meta = entity(key);
        // An entity the registry lacks has no table name to look up in the report, so it counts as
        // written.
        return !meta || report.wrote(meta->tableName);
    }

    // Every entity on the path from `from`; an unreadable path counts as
    // written (its extent is unknown).
    void checkPath(const QString& from, const QString& path) {
        const std::optional<QStringList> entities = RelationRefreshPlan::pathEntities(*in.registry, from, path);
        if (!entities) {
            reload = true;
            return;
        }
        // The list begins with `from` itself, so a dotted column of the child forces a full reload
        // when child rows were written, not only when a target was.
        for (const QString& key : *entities)
            if (wroteEntity(key)) reload = true;
    }

    // The label path of a lookup: its alternatives, each a column or a path
    // of the target.
    void checkLabelPath(const QString& target, const QString& labelPath) {
        for (const QString& part : labelPath.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString path = part.trimmed();
            // A part without a dot is a column of the target itself, and the callers test writes
            // to the target on their own. In "code|owner.name" only "owner.name" is walked here.
            if (path.contains(QLatin1Char('.'))) checkPath(target, path);
        }
    }

    // Rows of `entityKey` the work inserted or updated, when it deleted none
    // and its key is the rowid; none otherwise (read everything).
    std::optional<QSet<qint64>> changedKeys(const QString& entityKey) const {
        const EntityMeta* meta = entity(entityKey);
        if (!meta || !in.rowidKeyed.contains(entityKey)) return std::nullopt;
        const auto it = report.tables.constFind(RowWriteReport::tableKey(meta->tableName));
        // An empty set means no rows to read, while nullopt means the rows cannot be named and the
        // caller must reload.
        if (it == report.tables.constEnd()) return QSet<qint64>{};
        if (!it->deleted.isEmpty()) return std::nullopt;
        return it->inserted + it->updated;
    }
};

}  // namespace

const LookupFieldMeta* RelationRefreshPlan::lookupOf(const EntityMeta& entity, const QString& field) {
    return entity.lookupOf(field);
}

std::optional<QStringList> RelationRefreshPlan::pathEntities(const MetaRegistry& registry, const QString& entityKey,
                                                             const QString& path) {
    QStringList entities{entityKey};
    const QStringList segments = path.split(QLatin1Char('.'));
    QString current = entityKey;
    // The last segment is a field and not a step, so the loop stops before it. "a.b.name" takes
    // two steps and gives three entities; a path without a dot gives only the start entity.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const auto it = registry.constFind(current);
        if (it == registry.constEnd()) return std::nullopt;
        const LookupFieldMeta* lookup = lookupOf(it.value(), segments.at(i));
        if (!lookup) return std::nullopt;
        current = lookup->lookupEntity;
        entities << current;
    }
    // The loop looks up an entity only when it steps on from it, so the last one reached is
    // checked here.
    if (!registry.contains(current)) return std::nullopt;
    return entities;
}

RelationRefreshPlan RelationRefreshPlan::decide(const Inputs& inputs, const RowWriteReport& report) {
    RelationRefreshPlan plan;
    Planner p{inputs, report};
    const EntityMeta* child = p.entity(inputs.childEntityKey);
    if (!child) {
        plan.kind = Kind::reload;
        return plan;
    }
    // Written link rows can change which child rows belong to the grid, and reading known rows
    // again would not show that.
    if (inputs.via && p.wroteEntity(inputs.via->viaEntity)) p.reload = true;
    if (inputs.extraFilter && inputs.extraFilter->field.contains(QLatin1Char('.')))
        p.checkPath(child->entityKey, inputs.extraFilter->field);

    // Filters of the preset on lookup columns compare labels.
    for (const PresetFilter& filter : inputs.preset.filters()) {
        if (filter.field.contains(QLatin1Char('.'))) p.checkPath(child->entityKey, filter.field);
        // A changed label can move rows into or out of the filter, so a write to the target
        // reloads here, even where a plain lookup column would only need its labels patched.
        if (const LookupFieldMeta* lookup = lookupOf(*child, filter.field)) {
            if (p.wroteEntity(lookup->lookupEntity)) p.reload = true;
            p.checkLabelPath(lookup->lookupEntity, lookup->labelField);
        }
    }

    for (const QString& column : inputs.preset.columns()) {
        if (p.reload) break;
        if (child->formulas.contains(column)) {
            p.reload = true;
        } else if (column.contains(QLatin1Char('.'))) {
            p.checkPath(child->entityKey, column);
        } else if (const LookupFieldMeta* lookup = lookupOf(*child, column)) {
            p.checkLabelPath(lookup->lookupEntity, lookup->labelField);
            // The label path may just have raised the flag; then, or when the target was not
            // written, there are no keys to collect.
            if (p.reload || !p.wroteEntity(lookup->lookupEntity)) continue;
            const std::optional<QSet<qint64>> keys = p.changedKeys(lookup->lookupEntity);
            if (!keys) {
                p.reload = true;
            } else if (!keys->isEmpty()) {
                // Keys are stored per column, so two columns that look up the same entity each get
                // their own entry. If row 7 of a target was updated, its column maps to {7}.
                plan.labelKeys.insert(column, *keys);
            }
        }
    }

    if (!p.reload && p.wroteEntity(child->entityKey)) {
        const std::optional<QSet<qint64>> keys = p.changedKeys(child->entityKey);
        if (!keys)
            p.reload = true;
        else
            plan.childKeys = *keys;
    }

    // The flag can rise after some label keys were stored, so both sets are cleared. With no flag
    // and no keys the kind keeps its default, none.
    if (p.reload) {
        plan.kind = Kind::reload;
        plan.childKeys.clear();
        plan.labelKeys.clear();
    } else if (!plan.childKeys.isEmpty() || !plan.labelKeys.isEmpty()) {
        plan.kind = Kind::patch;
    }
    return plan;
}

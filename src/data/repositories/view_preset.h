#pragma once

#include "data/repositories/preset_filter.h"
#include "domain/meta/sort_order.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// A saved way of looking at an entity's records in the grid, or a view
// template (isTemplate, id of the view_template row). An immutable value.
class ViewPreset {
public:
    // The parts copyWith replaces; an unset part keeps its value. `sort` set
    // to an empty optional clears the sort.
    struct Changes {
        std::optional<qint64> id = std::nullopt;
        std::optional<QString> name = std::nullopt;
        std::optional<QStringList> columns = std::nullopt;
        std::optional<QMap<QString, double>> widths = std::nullopt;
        std::optional<QList<PresetFilter>> filters = std::nullopt;
        std::optional<QStringList> groupBy = std::nullopt;
        std::optional<QStringList> totals = std::nullopt;
        std::optional<std::optional<SortSpec>> sort = std::nullopt;
        std::optional<QMap<QString, bool>> groupSorts = std::nullopt;
        std::optional<QStringList> collapsedGroups = std::nullopt;
        std::optional<bool> isTemplate = std::nullopt;
    };

    ViewPreset() = default;
    ViewPreset(qint64 id, QString entityKey, QString name, QStringList columns, QMap<QString, double> widths = {},
               QList<PresetFilter> filters = {}, QStringList groupBy = {}, QStringList totals = {},
               std::optional<SortSpec> sort = std::nullopt, QMap<QString, bool> groupSorts = {},
               QStringList collapsedGroups = {}, bool isTemplate = false);

    qint64 id() const { return m_id; }
    // The entity key, or a scope key beginning "rel|"; a copy never changes it.
    const QString& entityKey() const { return m_entityKey; }
    const QString& name() const { return m_name; }
    const QStringList& columns() const { return m_columns; }
    const QMap<QString, double>& widths() const { return m_widths; }
    const QList<PresetFilter>& filters() const { return m_filters; }
    const QStringList& groupBy() const { return m_groupBy; }
    const QStringList& totals() const { return m_totals; }
    const std::optional<SortSpec>& sort() const { return m_sort; }
    // Grouping field to true for ascending.
    const QMap<QString, bool>& groupSorts() const { return m_groupSorts; }
    const QStringList& collapsedGroups() const { return m_collapsedGroups; }
    bool isTemplate() const { return m_isTemplate; }

    ViewPreset copyWith(const Changes& changes) const;

    bool operator==(const ViewPreset&) const = default;

private:
    qint64 m_id = -1;
    QString m_entityKey;
    QString m_name;
    QStringList m_columns;
    QMap<QString, double> m_widths;
    QList<PresetFilter> m_filters;
    QStringList m_groupBy;
    QStringList m_totals;
    std::optional<SortSpec> m_sort;
    QMap<QString, bool> m_groupSorts;
    QStringList m_collapsedGroups;
    bool m_isTemplate = false;
};

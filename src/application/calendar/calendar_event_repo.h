#pragma once

#include "application/calendar/calendar_event_projection.h"
#include "application/calendar/calendar_range.h"
#include "application/calendar/calendar_resource_projection.h"
#include "data/sqlite/sql_row.h"
#include "data/sqlite/sql_table.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"
#include "domain/meta/resource_rule_meta.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class DbExecutor;
class StoppedFormulas;
class TemporalOverlapWindow;

// Turns the records of the user's tables into calendar events: for one view
// and one range it reads the records of every source, decides each record's
// start, end and all-day state, keeps those whose interval overlaps the
// range, builds their titles, card lines and badges and returns them sorted
// by start, then title. Also lists the resources of the resource-day grid.
//
// Names from the metadata reach SQL only when they are safe identifiers, and
// quoted; values are bound; formulas and joins run under the authorizer. It
// writes nothing, so it runs over the read-only worker connection as well
// (the stores' tables are created on the main connection beforehand; a
// database without the rule tables has no rules). SQL errors end the call.
// Borrows the executor and the registry.
class CalendarEventRepo {
public:
    CalendarEventRepo(DbExecutor& executor, const MetaRegistry& registry);

    struct LoadOptions {
        // False for views that show counts only: no titles, card lines or
        // badges are built (they stay empty).
        bool buildTexts = true;
        // True reads only the rows the range window over the start (and end)
        // column can place in the range, through its indexes; false reads
        // every row with a start. Both give the same events.
        bool window = true;
        // The formulas the screen's load met stopped by their budget: read
        // as empty here, and those this read meets stopped are noted there,
        // so the load spends one budget on a formula, not one a read. None
        // evaluates every formula.
        std::shared_ptr<StoppedFormulas> stoppedFormulas = nullptr;
    };

    // `languageCode` chooses the words of booleans on the cards.
    CalendarEventLoadResult loadEvents(const std::optional<QString>& languageCode, const CalendarRange& range,
                                       const CalendarViewMeta& view, LoadOptions options);
    CalendarEventLoadResult loadEvents(const std::optional<QString>& languageCode, const CalendarRange& range,
                                       const CalendarViewMeta& view) {
        return loadEvents(languageCode, range, view, LoadOptions{});
    }

    // The resources of the view's resource-day grid: from its resource row,
    // else through the first source whose resource comes from a rule.
    QList<CalendarResourceProjection> listResources(const CalendarViewMeta& view);

    // The statement that reads a source's rows (none when nothing safe is
    // left to select) with its bound values. Without a range every row with
    // a start is read; with one, only rows that can overlap it. Without
    // texts the columns only the title and card read are left out.
    struct SourceQuery {
        QString sql;
        SqlArgs args;
        // The entity's formulas the statement evaluates.
        QStringList formulas;
    };
    std::optional<SourceQuery> sourceQuery(const EntityMeta& entity, const CalendarSourceMeta& source,
                                           const std::optional<QString>& resourceField,
                                           const std::optional<CalendarRange>& range, bool texts = true) const;

    // The window over a source's start (and end) column that sourceQuery
    // reads through; CalendarRepo::ensureEventIndexes creates its indexes.
    static TemporalOverlapWindow windowOf(const EntityMeta& entity, const CalendarSourceMeta& source);

private:
    QList<ResourceRuleMeta> enabledRules();
    // The source's resource field, else the first item of the first enabled
    // rule over the source's entity.
    static std::optional<QString> resourceFieldOf(const CalendarSourceMeta& source,
                                                  const QList<ResourceRuleMeta>& rules);
    void loadSource(const std::optional<QString>& languageCode, const CalendarRange& range, const EntityMeta& entity,
                    const CalendarSourceMeta& source, const std::optional<QString>& resourceField, LoadOptions options,
                    QList<CalendarEventProjection>& events);
    // The titles, card lines and badges of the events from `first` on,
    // built from the rows of `table` they came from.
    void buildCardTexts(const std::optional<QString>& languageCode, const EntityMeta& entity,
                        const CalendarSourceMeta& source, const SqlTable& table,
                        const std::vector<qsizetype>& sourceRows, QList<CalendarEventProjection>& events,
                        qsizetype first);
    QList<CalendarResourceProjection> _listResourceRows(const QString& resourceEntityKey, const QString& idField,
                                                        const std::optional<QString>& orderField,
                                                        const QString& titleField);

    DbExecutor& m_executor;
    const MetaRegistry& m_registry;
};

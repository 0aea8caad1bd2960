#include "application/calendar/calendar_event_repo.h"

#include "application/calendar/calendar_source_filter.h"
#include "application/calendar/calendar_value_reading.h"
#include "application/calendar/record_display_resolver.h"
#include "application/records/temporal_overlap_window.h"
#include "application/resource_booking/resource_rule_repo.h"
#include "core/utils/local_zone_hold.h"
#include "core/utils/temporal_value.h"
#include "data/db/db_executor.h"
#include "data/repositories/stopped_formulas.h"
#include "data/repositories/user_sql_forms.h"
#include "data/sqlite/sql_quote.h"
#include "data/sqlite/sql_table.h"
#include "data/sqlite/stored_sql_stopped.h"
#include "domain/meta/calendar_card_settings.h"
#include "domain/meta/safe_identifier.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

namespace {

constexpr qint64 kDefaultMinutes = 30;
constexpr qint64 kMicrosPerMinute = 60'000'000;

bool isSet(const std::optional<QString>& name) { return name && !name->isEmpty(); }

bool isMarker(const QString& name) {
    return name == CalendarSourceMeta::kAllDayMarker || name == CalendarSourceMeta::kTimedMarker;
}

const QRegularExpression& titleReference() {
    static const QRegularExpression pattern(QStringLiteral(R"(\{\{\s*([\p{L}_][\p{L}\p{N}_]*)\s*\}\})"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

QStringList titleTemplateNames(const QString& titleTemplate) {
    QStringList names;
    auto it = titleReference().globalMatch(titleTemplate);
    while (it.hasNext()) names.append(it.next().captured(1));
    return names;
}

DateTimeValue plusMinutes(const DateTimeValue& start, qint64 minutes) {
    const std::optional<DateTimeValue> end =
        DateTimeValue::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch() + minutes * kMicrosPerMinute, false);
    return end.value_or(start);
}

// Midnight at the start of the local calendar day after the value's date.
DateTimeValue nextLocalMidnight(const DateTimeValue& value) {
    const DateTimeValue local = value.isUtc() ? value.toLocal() : value;
    return DateTimeValue::local(local.year(), local.month(), local.day() + 1).value_or(local);
}

// The longest a row can reach past its start when its end column does not
// bound it: a whole day for all-day rows (the next local midnight, 25 hours
// on the day clocks go back), else the default length.
constexpr double kLongestAllDayMinutes = 25 * 60;

// The plain storage forms of a date or a date-time ("2024-03-31",
// "2024-03-31T10:00", "2024-03-31 10:00:00": ASCII digits, nothing around,
// no offset) read without the general reading's patterns: the local wall
// time, exactly what CalendarValueReading::dateFromValue gives them, with no
// offset. None for every other value (and for a wall time outside the
// supported years), which the general reading then takes.
template <typename Char>
std::optional<DateTimeValue> calendarEventPlainStorageChars(const Char* c, qsizetype size) {
    if (size != 10 && size != 16 && size != 19) return std::nullopt;
    bool ok = true;
    const auto digits = [&](int at, int count) {
        int number = 0;
        for (int i = at; i < at + count; ++i) {
            const auto ch = static_cast<char16_t>(c[i]);
            if (ch < u'0' || ch > u'9') ok = false;
            number = number * 10 + (ch - u'0');
        }
        return number;
    };
    const auto is = [&](int at, char16_t ch) { return static_cast<char16_t>(c[at]) == ch; };
    if (!is(4, u'-') || !is(7, u'-')) return std::nullopt;
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (size >= 16) {
        if ((!is(10, u'T') && !is(10, u' ')) || !is(13, u':')) return std::nullopt;
        hour = digits(11, 2);
        minute = digits(14, 2);
    }
    if (size == 19) {
        if (!is(16, u':')) return std::nullopt;
        second = digits(17, 2);
    }
    if (!ok) return std::nullopt;
    return DateTimeValue::local(year, month, day, hour, minute, second);
}

std::optional<DateTimeValue> calendarEventPlainStorageDate(const SqlValue& value) {
    const QString* text = value.textIf();
    if (!text) return std::nullopt;
    return calendarEventPlainStorageChars(reinterpret_cast<const char16_t*>(text->constData()), text->size());
}

// A date, date-time or moment as CalendarValueReading::dateFromValue reads
// it; `plain` tells whether it was a plain storage form (without offset).
std::optional<DateTimeValue> calendarEventDate(const SqlValue& value, bool* plain = nullptr) {
    if (std::optional<DateTimeValue> read = calendarEventPlainStorageDate(value)) {
        if (plain) *plain = true;
        return read;
    }
    if (plain) *plain = false;
    return CalendarValueReading::dateFromValue(value);
}

}  // namespace

CalendarEventRepo::CalendarEventRepo(DbExecutor& executor, const MetaRegistry& registry)
    : m_executor(executor), m_registry(registry) {}

QList<ResourceRuleMeta> CalendarEventRepo::enabledRules() {
    // This connection may be read-only: the rule store creates nothing
    // here, and a database without its tables has no rules.
    ResourceRuleRepo rules(m_executor);
    if (!rules.hasSchema()) return {};
    rules.assumeSchemaEnsured();
    return rules.listRules(true);
}

std::optional<QString> CalendarEventRepo::resourceFieldOf(const CalendarSourceMeta& source,
                                                          const QList<ResourceRuleMeta>& rules) {
    if (source.resourceField) return source.resourceField;
    for (const ResourceRuleMeta& rule : rules) {
        if (rule.entityKey == source.entityKey && !rule.items.isEmpty()) return rule.items.front().resourceField;
    }
    return std::nullopt;
}

CalendarEventLoadResult CalendarEventRepo::loadEvents(const std::optional<QString>& languageCode,
                                                      const CalendarRange& range, const CalendarViewMeta& view,
                                                      LoadOptions options) {
    // Thousands of local times are turned into moments below.
    const LocalZoneHold zoneHold;
    const QList<ResourceRuleMeta> rules = enabledRules();
    QList<CalendarEventProjection> events;
    for (const CalendarSourceMeta& source : view.sources) {
        const auto entity = m_registry.constFind(source.entityKey);
        if (entity == m_registry.cend()) continue;
        const std::optional<QString> resourceField = resourceFieldOf(source, rules);
        if (!isSafeIdentifier(source.startField) || !isAcceptableOptionalName(source.endField) ||
            !isAcceptableOptionalName(source.durationField) || !isAcceptableOptionalName(source.statusField) ||
            !isAcceptableOptionalName(resourceField)) {
            continue;
        }
        // A formula stopped earlier in the screen's load reads as empty.
        const StoppedFormulas* stopped = options.stoppedFormulas.get();
        const EntityMeta read = stopped && !stopped->isEmpty() ? stopped->applied(*entity) : *entity;
        loadSource(languageCode, range, read, source, resourceField, options, events);
    }
    // By start moment, each found once, then title.
    std::vector<qint64> starts;
    starts.reserve(static_cast<size_t>(events.size()));
    for (const CalendarEventProjection& event : events) starts.push_back(event.start.microsecondsSinceEpoch());
    std::vector<qsizetype> order(static_cast<size_t>(events.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const qint64 aStart = starts[static_cast<size_t>(a)];
        const qint64 bStart = starts[static_cast<size_t>(b)];
        if (aStart != bStart) return aStart < bStart;
        return events[a].title < events[b].title;
    });
    // Rows mostly come in start order already: nothing to move then.
    if (std::is_sorted(order.begin(), order.end())) return CalendarEventLoadResult{std::move(events)};
    QList<CalendarEventProjection> sorted;
    sorted.reserve(events.size());
    for (const qsizetype index : order) sorted.append(std::move(events[index]));
    return CalendarEventLoadResult{std::move(sorted)};
}

std::optional<CalendarEventRepo::SourceQuery> CalendarEventRepo::sourceQuery(
    const EntityMeta& entity, const CalendarSourceMeta& source, const std::optional<QString>& resourceField,
    const std::optional<CalendarRange>& range, bool texts) const {
    QStringList names;
    const auto add = [&](const QString& name) {
        if (!name.isEmpty() && !names.contains(name)) names.append(name);
    };
    add(entity.primaryKey);
    add(source.startField);
    for (const std::optional<QString>& name :
         {source.endField, source.durationField, source.statusField, resourceField}) {
        if (isSet(name)) add(*name);
    }
    if (isSet(source.allDayField) && !isMarker(*source.allDayField)) add(*source.allDayField);
    if (texts) {
        for (const QString& name : titleTemplateNames(source.titleTemplate)) add(name);
        const CalendarCardSettings card = CalendarCardSettings::fromJsonString(source.cardJson);
        for (const QString& name : RecordDisplayResolver::storageFieldsFor(
                 entity, card.titleFields + card.subtitleFields + card.compactFields + card.badgeFields)) {
            add(name);
        }
    }
    names.removeIf([](const QString& name) { return !isSafeIdentifier(name); });
    if (names.isEmpty()) return std::nullopt;

    QStringList items;
    QStringList joinKeys;
    QStringList formulas;
    for (const QString& name : names) {
        const auto formula = entity.formulas.constFind(name);
        if (formula != entity.formulas.cend()) {
            formulas.append(name);
            items.append(UserSqlForms::formulaValue(formula->selectExpr, QStringLiteral("t")) +
                         QStringLiteral(" AS ") + quoteIdentifier(name));
            if (formula->joinKey && !formula->joinKey->isEmpty() && !joinKeys.contains(*formula->joinKey)) {
                joinKeys.append(*formula->joinKey);
            }
        } else {
            items.append(QStringLiteral("t.") + quoteIdentifier(name) + QStringLiteral(" AS ") + quoteIdentifier(name));
        }
    }
    QStringList joins;
    for (const QString& key : joinKeys) {
        const auto join = entity.joins.constFind(key);
        if (join == entity.joins.cend()) continue;
        QString clause = join->joinSql;
        joins.append(clause.replace(QStringLiteral("{t}"), QStringLiteral("t")));
    }
    // The window's branches hold only rows with a start, so with a range the
    // start test is left to it: a separate one would let SQLite read the
    // whole start index instead of the window's two ranges.
    QStringList conditions;
    if (!range)
        conditions.append(QStringLiteral("t.") + quoteIdentifier(source.startField) + QStringLiteral(" IS NOT NULL"));
    SqlArgs args;
    if (const std::optional<CalendarSourceFilterSql> filter =
            CalendarSourceFilterSql::fromJson(entity, source.filterJson)) {
        conditions.append(filter->sql);
        args.insert(args.end(), filter->args.begin(), filter->args.end());
    }
    if (range) {
        // Only rows that can meet the range, through the window's indexes;
        // the reading below still decides each row.
        std::optional<double> reach;
        const bool mayBeAllDay =
            (entity.hasField(source.startField) && entity.field(source.startField).type == FieldType::Date) ||
            (isSet(source.allDayField) && *source.allDayField != CalendarSourceMeta::kTimedMarker);
        // A stored duration has no known largest value, so without an end
        // column such a source has no lower bound; with one, the end bounds
        // the timed rows and only all-day rows need the start bound.
        if (!isSet(source.durationField)) {
            reach = mayBeAllDay ? kLongestAllDayMinutes : double(kDefaultMinutes);
        } else if (isSet(source.endField) && mayBeAllDay) {
            reach = kLongestAllDayMinutes;
        }
        const TemporalOverlapWindow window = windowOf(entity, source);
        // With an end column, the starts of rows kept by their end are
        // bounded by the table's largest span from start to end, read from
        // the span index.
        std::optional<double> span;
        if (window.columns().end) {
            const TemporalOverlapWindow::Where spanQuery = window.largestEndSpanQuery();
            const SqlRows rows = m_executor.rawQuery(spanQuery.sql, spanQuery.args);
            // No row with both dates in storage form: nothing for the span to bound.
            span = rows.empty() ? 0.0 : rows.front().at(0).toReal().value_or(0.0);
        }
        const TemporalOverlapWindow::Where where = window.where(range->start, range->end, {}, reach, span);
        conditions.prepend(where.sql);
        args.insert(args.begin(), where.args.begin(), where.args.end());
    }
    // With a range the rows come unordered, sorted in memory afterwards: an
    // ORDER BY leads SQLite to scan the table rather than read the window's
    // two index ranges and sort them.
    const QString orderBy =
        range ? QString()
              : QStringLiteral("\nORDER BY t.") + quoteIdentifier(source.startField) + QStringLiteral(" ASC");
    return SourceQuery{QStringLiteral("SELECT ") + items.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
                           quoteIdentifier(entity.tableName) + QStringLiteral(" t ") + joins.join(QLatin1Char(' ')) +
                           QStringLiteral("\nWHERE ") + conditions.join(QStringLiteral(" AND ")) + orderBy +
                           QStringLiteral("\n"),
                       args, formulas};
}

void CalendarEventRepo::loadSource(const std::optional<QString>& languageCode, const CalendarRange& range,
                                   const EntityMeta& entity, const CalendarSourceMeta& source,
                                   const std::optional<QString>& resourceField, LoadOptions options,
                                   QList<CalendarEventProjection>& events) {
    const std::optional<SourceQuery> query = sourceQuery(
        entity, source, resourceField, options.window ? std::optional(range) : std::nullopt, options.buildTexts);
    if (!query) return;
    const SqlTable table = [&] {
        try {
            return m_executor.storedQueryTable(query->sql, query->args);
        } catch (const StoredSqlStopped&) {
            // The formulas still evaluated here (those stopped before read
            // as empty) are what the budget stopped.
            if (options.stoppedFormulas) options.stoppedFormulas->note(entity, query->formulas);
            throw;
        }
    }();
    const int keyColumn = table.columns()->indexOf(entity.primaryKey);
    const int startColumn = table.columns()->indexOf(source.startField);
    const int endColumn = isSet(source.endField) ? table.columns()->indexOf(*source.endField) : -1;
    const int durationColumn = isSet(source.durationField) ? table.columns()->indexOf(*source.durationField) : -1;
    const int statusColumn = isSet(source.statusField) ? table.columns()->indexOf(*source.statusField) : -1;
    const int resourceColumn = isSet(resourceField) ? table.columns()->indexOf(*resourceField) : -1;
    const QString allDayField = source.allDayField.value_or(QString());
    const int allDayColumn =
        !allDayField.isEmpty() && !isMarker(allDayField) ? table.columns()->indexOf(allDayField) : -1;
    const bool dateSource =
        entity.hasField(source.startField) && entity.field(source.startField).type == FieldType::Date;
    const bool sourceAllDay = allDayField == CalendarSourceMeta::kAllDayMarker;
    const qint64 rangeStart = range.start.microsecondsSinceEpoch();
    const qint64 rangeEnd = range.end.microsecondsSinceEpoch();
    const auto valueAt = [&](qsizetype row, int column) { return column < 0 ? SqlValue() : table.value(row, column); };
    // A stored date as calendarEventDate reads it; a text in a plain storage
    // form is read from the result's bytes, without making a value first.
    const auto dateAt = [&](qsizetype row, int column, bool* plain) -> std::optional<DateTimeValue> {
        if (column < 0) return std::nullopt;
        if (table.type(row, column) == SqlValue::Type::Text) {
            const QByteArrayView bytes = table.bytes(row, column);
            if (std::optional<DateTimeValue> read = calendarEventPlainStorageChars(bytes.data(), bytes.size())) {
                if (plain) *plain = true;
                return read;
            }
        }
        return calendarEventDate(table.value(row, column), plain);
    };

    // The events are built in place, after those of earlier sources; the
    // row each came from is kept beside it for the card texts. Through the
    // window nearly every row read is an event: room for all is made at
    // once, since growing moves every event built so far.
    const qsizetype first = events.size();
    std::vector<qsizetype> sourceRows;
    if (options.window) {
        events.reserve(first + table.size());
        sourceRows.reserve(static_cast<size_t>(table.size()));
    }
    for (qsizetype row = 0; row < table.size(); ++row) {
        if (keyColumn < 0 || table.type(row, keyColumn) == SqlValue::Type::Null) continue;
        bool plainStart = false;
        const std::optional<DateTimeValue> start = dateAt(row, startColumn, &plainStart);
        if (!start) continue;
        std::optional<DateTimeValue> end = dateAt(row, endColumn, nullptr);
        const std::optional<qint64> duration =
            durationColumn < 0 ? std::nullopt : CalendarValueReading::durationFromValue(valueAt(row, durationColumn));
        bool allDay = false;
        if (dateSource) {
            allDay = true;
        } else if (allDayField == CalendarSourceMeta::kTimedMarker) {
            allDay = false;
        } else if (sourceAllDay) {
            allDay = true;
        } else if (allDayColumn >= 0) {
            allDay = CalendarValueReading::boolFromValue(valueAt(row, allDayColumn)).value_or(false);
        }
        if (allDay) {
            end = nextLocalMidnight(*start);
        } else if (!end) {
            end = plusMinutes(*start, duration.value_or(kDefaultMinutes));
        }
        // Decided on the end as read, before an end not after the start is
        // moved, so an event whose end lies before the range stays out.
        const qint64 startMicros = start->microsecondsSinceEpoch();
        const qint64 endMicros = end->microsecondsSinceEpoch();
        if (startMicros >= rangeEnd || endMicros <= rangeStart) continue;
        if (endMicros <= startMicros) end = plusMinutes(*start, kDefaultMinutes);

        CalendarEventProjection& event = events.emplace_back();
        event.entityKey = entity.entityKey;
        event.recordId = table.value(row, keyColumn);
        event.start = *start;
        event.end = *end;
        event.allDay = allDay;
        event.sourceAllDay = sourceAllDay;
        // A plain storage form carries no offset.
        if (!plainStart) {
            if (const std::optional<TemporalValue> temporal =
                    temporalFromValue(table.value(row, startColumn).toVariant(), TemporalKind::datetimeTz);
                temporal && temporal->offset) {
                event.offsetLabel = offsetLabel(temporal->offset);
            }
        }
        if (resourceColumn >= 0) event.resourceValue = table.value(row, resourceColumn);
        if (statusColumn >= 0) event.success = CalendarValueReading::boolFromValue(valueAt(row, statusColumn));
        sourceRows.push_back(row);
    }
    if (options.buildTexts && !sourceRows.empty())
        buildCardTexts(languageCode, entity, source, table, sourceRows, events, first);
}

void CalendarEventRepo::buildCardTexts(const std::optional<QString>& languageCode, const EntityMeta& entity,
                                       const CalendarSourceMeta& source, const SqlTable& table,
                                       const std::vector<qsizetype>& sourceRows, QList<CalendarEventProjection>& events,
                                       qsizetype first) {
    const CalendarCardSettings card = CalendarCardSettings::fromJsonString(source.cardJson);
    QStringList cardPaths;
    for (const QStringList* list : {&card.titleFields, &card.subtitleFields, &card.compactFields, &card.badgeFields}) {
        for (const QString& path : *list) {
            if (!cardPaths.contains(path)) cardPaths.append(path);
        }
    }
    RecordDisplayResolver resolver(m_executor, m_registry, languageCode);
    const std::vector<QString> resolved =
        cardPaths.isEmpty() ? std::vector<QString>() : resolver.resolveTable(cardPaths, entity, table, sourceRows);

    // Each card path's line, but for its text, is the same on every card:
    // its label (the field's, or the path), and whether it is shown.
    QHash<QString, QString> labels;
    for (const FieldMeta& field : entity.fields) {
        if (!labels.contains(field.name)) labels.insert(field.name, field.label);
    }
    const qsizetype width = cardPaths.size();
    QStringList lineLabels;
    QList<bool> lineShowsLabel;
    QStringList shownLabels;
    for (const QString& path : std::as_const(cardPaths)) {
        lineLabels.append(labels.value(path, path));
        lineShowsLabel.append(card.labelFields.contains(path));
        // As CalendarEventDisplayLine::text puts it before the value.
        const QString label = lineLabels.back().trimmed();
        shownLabels.append(lineShowsLabel.back() && !label.isEmpty() ? label + QStringLiteral(": ") : QString());
    }
    const auto indexesOf = [&](const QStringList& paths) {
        QList<qsizetype> indexes;
        for (const QString& path : paths) indexes.append(cardPaths.indexOf(path));
        return indexes;
    };
    const QList<qsizetype> titleIndexes = indexesOf(card.titleFields);
    const QList<qsizetype> subtitleIndexes = indexesOf(card.subtitleFields);
    const QList<qsizetype> compactIndexes = indexesOf(card.compactFields);
    const QList<qsizetype> badgeIndexes = indexesOf(card.badgeFields);

    // The title template in pieces: the text before each name, and the
    // result's column of that name.
    struct TemplatePiece {
        QString before;
        int column;
    };
    std::vector<TemplatePiece> templatePieces;
    QString templateTail;
    if (card.titleFields.isEmpty()) {
        qsizetype from = 0;
        auto it = titleReference().globalMatch(source.titleTemplate);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            templatePieces.push_back({source.titleTemplate.mid(from, match.capturedStart() - from),
                                      table.columns()->indexOf(match.captured(1))});
            from = match.capturedEnd();
        }
        templateTail = source.titleTemplate.mid(from);
    }

    for (size_t i = 0; i < sourceRows.size(); ++i) {
        CalendarEventProjection& event = events[first + static_cast<qsizetype>(i)];
        const QString* texts = resolved.data() + i * static_cast<size_t>(width);
        // The shown texts of a list of card paths ("label: text" or the
        // text), those without a text left out, joined by " · ".
        const auto joined = [&](const QList<qsizetype>& indexes) {
            QString out;
            bool any = false;
            for (const qsizetype k : indexes) {
                const QString& text = texts[k];
                if (text.isEmpty()) continue;
                const QString shown = shownLabels[k].isEmpty() ? text : shownLabels[k] + text;
                if (!any) {
                    out = shown;
                    any = true;
                } else {
                    out += QStringLiteral(" · ") + shown;
                }
            }
            return out;
        };
        const QString idText = event.recordId.toText();
        if (card.titleFields.isEmpty()) {
            QString built;
            for (const TemplatePiece& piece : templatePieces) {
                built += piece.before;
                if (piece.column >= 0) built += table.value(sourceRows[i], piece.column).toText();
            }
            built += templateTail;
            built = built.trimmed();
            event.title = built.isEmpty() ? idText : built;
        } else {
            const QString title = joined(titleIndexes);
            event.title = title.isEmpty() ? idText : title;
        }
        event.subtitle = joined(subtitleIndexes);
        if (card.compactFields.isEmpty()) {
            event.compactTitle = event.title;
        } else {
            const QString compact = joined(compactIndexes);
            event.compactTitle = compact.isEmpty() ? idText : compact;
        }
        for (const qsizetype k : badgeIndexes) {
            if (!texts[k].isEmpty())
                event.badges.append(shownLabels[k].isEmpty() ? texts[k] : shownLabels[k] + texts[k]);
        }
        for (qsizetype k = 0; k < width; ++k) {
            if (!texts[k].isEmpty()) event.displayLines.append({lineLabels[k], texts[k], lineShowsLabel[k]});
        }
    }
}

TemporalOverlapWindow CalendarEventRepo::windowOf(const EntityMeta& entity, const CalendarSourceMeta& source) {
    return TemporalOverlapWindow({entity.tableName, source.startField,
                                  isSet(source.endField) ? source.endField : std::nullopt, std::nullopt, std::nullopt,
                                  QStringLiteral("t"), true});
}

QList<CalendarResourceProjection> CalendarEventRepo::listResources(const CalendarViewMeta& view) {
    if (view.resource) {
        return _listResourceRows(view.resource->resourceEntityKey, view.resource->idField, view.resource->orderField,
                                 view.resource->titleField);
    }
    const QList<ResourceRuleMeta> rules = enabledRules();
    for (const CalendarSourceMeta& source : view.sources) {
        if (source.resourceField) continue;
        for (const ResourceRuleMeta& rule : rules) {
            if (rule.entityKey != source.entityKey || rule.items.isEmpty()) continue;
            const ResourceRuleItemMeta& item = rule.items.front();
            std::optional<QString> labelField;
            const auto booking = m_registry.constFind(rule.entityKey);
            if (booking != m_registry.cend()) {
                for (const LookupFieldMeta& lookup : booking->lookups) {
                    if (lookup.fieldName == item.resourceField && lookup.lookupEntity == item.resourceEntityKey) {
                        labelField = lookup.labelField;
                        break;
                    }
                }
            }
            const auto resource = m_registry.constFind(item.resourceEntityKey);
            const QString idField = resource == m_registry.cend() ? QStringLiteral("id") : resource->primaryKey;
            QString titleField = labelField.value_or(QString());
            if (titleField.isEmpty() && resource != m_registry.cend()) titleField = resource->keyField;
            if (titleField.isEmpty()) titleField = QStringLiteral("id");
            return _listResourceRows(item.resourceEntityKey, idField, labelField, titleField);
        }
    }
    return {};
}

QList<CalendarResourceProjection> CalendarEventRepo::_listResourceRows(const QString& resourceEntityKey,
                                                                       const QString& idField,
                                                                       const std::optional<QString>& orderField,
                                                                       const QString& titleField) {
    const auto entity = m_registry.constFind(resourceEntityKey);
    if (entity == m_registry.cend()) return {};
    if (!isSafeIdentifier(idField) || !isSafeIdentifier(titleField) || !isAcceptableOptionalName(orderField)) {
        return {};
    }
    const QString order = isSet(orderField) && entity->hasField(*orderField) ? *orderField : QString();
    const QString title = entity->hasField(titleField) ? titleField : idField;
    QStringList columns{quoteIdentifier(idField)};
    for (const QString& name : {title, order}) {
        if (!name.isEmpty() && !columns.contains(quoteIdentifier(name))) columns.append(quoteIdentifier(name));
    }
    const QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral("\nFROM ") +
                        quoteIdentifier(entity->tableName) + QStringLiteral("\nORDER BY ") +
                        (order.isEmpty() ? QString() : quoteIdentifier(order) + QStringLiteral(", ")) +
                        quoteIdentifier(title) + QStringLiteral(" COLLATE NOCASE\n");
    QList<CalendarResourceProjection> resources;
    for (const SqlRow& row : m_executor.rawQuery(sql)) {
        const SqlValue& id = row.value(idField);
        if (id.isNull()) continue;
        const SqlValue& titleValue = row.value(title);
        resources.append({id, titleValue.isNull() ? id.toText() : titleValue.toText()});
    }
    return resources;
}

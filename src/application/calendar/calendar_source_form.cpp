/*
 * Holds the state behind the source dialog and converts it both ways: the constructor unpacks a
 * stored source into separate choices, draft() packs them up again, and sourceToStore() adds what
 * the dialog does not edit. normalizeFields() is the centre: it runs after construction and after
 * a change of table or mode, and drops or replaces choices that the table does not offer. The
 * inline setters for single fields store what they are given without that pass. Nearly everything
 * depends on entity(), so the current key has to be in the registry.
 */
#include "application/calendar/calendar_source_form.h"

#include <algorithm>

namespace {

template <typename Pred>
QList<FieldMeta> fieldsWhere(const EntityMeta& entity, Pred pred) {
    QList<FieldMeta> out;
    for (const FieldMeta& field : entity.fields)
        if (pred(field)) out << field;
    return out;
}

// False for an absent name too, which is how normalizeFields comes to fill in a missing start or
// title field.
bool named(const QList<FieldMeta>& fields, const std::optional<QString>& name) {
    return name && std::any_of(fields.cbegin(), fields.cend(), [&](const FieldMeta& f) { return f.name == *name; });
}

// Keeps an optional choice only when the list has it.
void keepOffered(std::optional<QString>& choice, const QList<FieldMeta>& offered) {
    if (choice && !named(offered, choice)) choice.reset();
}

}  // namespace

// The members are read from m_registry because the parameter has been moved from. A new source
// starts on the registry's first table, and normalizeFields then picks its start and title fields.
// An empty registry leaves an empty key, which entity() cannot resolve, hence the need for canOpen
// beforehand.
CalendarSourceForm::CalendarSourceForm(MetaRegistry registry, const std::optional<CalendarSourceMeta>& source)
    : m_registry(std::move(registry)) {
    if (!source) {
        m_entityKey = m_registry.isEmpty() ? QString() : m_registry.firstKey();
        normalizeFields();
        return;
    }
    m_entityKey = source->entityKey;
    m_dateOnly = source->allDayField == CalendarSourceMeta::kAllDayMarker;
    m_startField = source->startField;
    m_endField = source->endField;
    m_durationField = source->durationField;
    m_statusField = source->statusField;
    // One stored column carries three meanings: the all-day marker, the timed marker or a field
    // name. Just the last is a flag field; the all-day marker has already become m_dateOnly.
    if (source->allDayField != CalendarSourceMeta::kAllDayMarker &&
        source->allDayField != CalendarSourceMeta::kTimedMarker)
        m_allDayFlagField = source->allDayField;
    // A template that is more than a single placeholder gives none here, so normalizeFields puts a
    // default title field in its place, and a later draft() writes that simple form.
    m_titleField = parseSimpleTemplate(source->titleTemplate);
    if (const auto filter = CalendarSourceFilterSettings::fromJsonString(source->filterJson)) {
        m_filterField = filter->field;
        m_filterOp = filter->op;
        m_filterValue = filter->value ? MetaJson::textForm(*filter->value) : QString();
    }
    m_card = CalendarCardSettings::fromJsonString(source->cardJson);
    normalizeFields();
}

bool CalendarSourceForm::canOpen(const MetaRegistry& registry, const std::optional<CalendarSourceMeta>& source) {
    if (registry.isEmpty()) return false;
    return !source || registry.contains(source->entityKey);
}

QList<FieldMeta> CalendarSourceForm::dateFields(const EntityMeta& entity) {
    return fieldsWhere(entity, [](const FieldMeta& f) {
        return f.type == FieldType::Date || f.type == FieldType::Datetime || f.type == FieldType::DatetimeTz;
    });
}

QList<FieldMeta> CalendarSourceForm::durationFields(const EntityMeta& entity) {
    return fieldsWhere(entity,
                       [](const FieldMeta& f) { return f.type == FieldType::Int || f.type == FieldType::Real; });
}

QList<FieldMeta> CalendarSourceForm::boolFields(const EntityMeta& entity) {
    return fieldsWhere(entity, [](const FieldMeta& f) { return f.type == FieldType::Bool; });
}

// The key field qualifies whatever its type. The result is empty just when the table has no fields
// at all, the case in which normalizeFields falls back to the key field's name.
QList<FieldMeta> CalendarSourceForm::titleFields(const EntityMeta& entity) {
    const QList<FieldMeta> texts = fieldsWhere(entity, [&entity](const FieldMeta& f) {
        return f.type == FieldType::Text || f.type == FieldType::TextMultiline || f.name == entity.keyField;
    });
    return texts.isEmpty() ? entity.fields : texts;
}

QList<FieldMeta> CalendarSourceForm::filterFields(const EntityMeta& entity) {
    return fieldsWhere(entity, [](const FieldMeta& f) { return f.type != FieldType::TextMultiline; });
}

std::optional<QString> CalendarSourceForm::parseSimpleTemplate(const QString& titleTemplate) {
    const QString text = titleTemplate.trimmed();
    // Five characters is the shortest template with a name: "{{a}}" gives mid(2, 1), which is "a",
    // while "{{}}" has four and is refused.
    if (text.size() < 5 || !text.startsWith(QLatin1String("{{")) || !text.endsWith(QLatin1String("}}")))
        return std::nullopt;
    const QString name = text.mid(2, text.size() - 4);
    // Catches texts with several placeholders: "{{a}} {{b}}" passes the checks at both ends, but
    // leaves "a}} {{b" as the name.
    if (name.contains(QLatin1Char('}'))) return std::nullopt;
    return name;
}

CalendarSourceMeta CalendarSourceForm::sourceToStore(const CalendarSourceDraft& draft,
                                                     const std::optional<CalendarSourceMeta>& edited,
                                                     qint64 sourceCount) {
    CalendarSourceMeta source;
    source.id = edited ? edited->id : 0;
    source.entityKey = draft.entityKey;
    source.startField = draft.startField;
    source.endField = draft.endField;
    source.durationField = draft.durationField;
    source.allDayField = draft.allDayField;
    source.statusField = draft.statusField;
    source.titleTemplate = draft.titleTemplate;
    // The draft has no resource field, so it is carried over from the edited source; otherwise
    // each save through the dialog would erase it.
    source.resourceField = edited ? edited->resourceField : std::nullopt;
    source.filterJson = draft.filter ? std::optional<QString>(draft.filter->toJsonString()) : std::nullopt;
    source.cardJson = draft.card.toJsonString();
    // With three sources in the view, a new one gets sort order 3, which places it last when the
    // existing ones are numbered 0 to 2.
    source.sortOrder = edited ? edited->sortOrder : sourceCount;
    return source;
}

// The returned reference points into m_registry, so it must not outlive the form. Q_ASSERT checks
// the key in debug builds alone, which makes a known key the caller's duty.
const EntityMeta& CalendarSourceForm::entity() const {
    const auto it = m_registry.constFind(m_entityKey);
    Q_ASSERT(it != m_registry.cend());
    return *it;
}

QList<EntityMeta> CalendarSourceForm::tablesByTitle() const {
    QList<EntityMeta> tables = m_registry.values();
    // A stable sort keeps tables with equal titles in the registry's order, so the list does not
    // shift between calls.
    std::stable_sort(tables.begin(), tables.end(),
                     [](const EntityMeta& a, const EntityMeta& b) { return a.title < b.title; });
    return tables;
}

// The key must be one the registry holds, since normalizeFields looks the table up at once. Names
// are cleared even if the new table has fields called the same, so a choice does not carry over by
// coincidence.
void CalendarSourceForm::setEntityKey(const QString& entityKey) {
    m_entityKey = entityKey;
    m_startField.reset();
    m_endField.reset();
    m_durationField.reset();
    m_allDayFlagField.reset();
    m_statusField.reset();
    m_titleField.reset();
    m_filterField.reset();
    m_filterOp = kNoFilter;
    m_filterValue.clear();
    m_card = {};
    normalizeFields();
}

void CalendarSourceForm::setDateOnly(bool dateOnly) {
    m_dateOnly = dateOnly;
    normalizeFields();
}

void CalendarSourceForm::setFilterOp(const QString& op) {
    m_filterOp = op;
    if (op == kNoFilter) {
        m_filterField.reset();
        m_filterValue.clear();
    }
}

// Required and optional choices are treated differently: start and title fall back to the first
// field offered, whereas end, duration, all-day flag and status become none. Running it twice
// changes nothing more.
void CalendarSourceForm::normalizeFields() {
    const EntityMeta& table = entity();
    const QList<FieldMeta> dates = dateFields(table);
    // A table without date fields leaves the start at none, and canSave() then refuses the source.
    if (!named(dates, m_startField))
        m_startField = dates.isEmpty() ? std::nullopt : std::optional<QString>(dates.front().name);
    keepOffered(m_endField, dates);
    keepOffered(m_durationField, durationFields(table));
    const QList<FieldMeta> bools = boolFields(table);
    keepOffered(m_allDayFlagField, bools);
    keepOffered(m_statusField, bools);
    const QList<FieldMeta> titles = titleFields(table);
    if (!named(titles, m_titleField)) m_titleField = titles.isEmpty() ? table.keyField : titles.front().name;
    // Operator and value go together with the field, as they mean nothing without it. The test is
    // membership of the table, not of filterFields, so a stored filter on a multi-line text field
    // is kept.
    if (m_filterField && !table.hasField(*m_filterField)) {
        m_filterField.reset();
        m_filterOp = kNoFilter;
        m_filterValue.clear();
    }
    // A stand-alone source has no end or duration. Both are erased rather than hidden, so
    // returning to the timeline mode does not bring them back, while the all-day flag field does
    // survive the switch.
    if (m_dateOnly) {
        m_endField.reset();
        m_durationField.reset();
    }
}

std::optional<CalendarSourceFilterSettings> CalendarSourceForm::buildFilterSettings() const {
    if (m_filterOp == kNoFilter) return std::nullopt;
    if (!m_filterField || m_filterField->isEmpty() || !entity().hasField(*m_filterField)) return std::nullopt;
    const QString text = m_filterValue.trimmed();
    std::optional<MetaJson::Json> value;
    // An empty value means true here and is stored as "1", but for equals it makes the filter
    // incomplete. Values are written as JSON strings, whatever type they were loaded from.
    if (m_filterOp == kBoolEquals) {
        value = MetaJson::Json(MetaJson::toUtf8(text.isEmpty() ? QStringLiteral("1") : text));
    } else if (m_filterOp == kEquals) {
        if (text.isEmpty()) return std::nullopt;
        value = MetaJson::Json(MetaJson::toUtf8(text));
    }
    return CalendarSourceFilterSettings{*m_filterField, m_filterOp, value};
}

bool CalendarSourceForm::canSave() const { return m_startField && m_titleField; }

CalendarSourceDraft CalendarSourceForm::draft() const {
    CalendarSourceDraft draft;
    draft.entityKey = m_entityKey;
    draft.startField = m_startField.value_or(QString());
    draft.endField = m_endField;
    draft.durationField = m_durationField;
    draft.statusField = m_statusField;
    // The mode outranks the flag field: in stand-alone mode the marker is stored even if a flag is
    // still remembered.
    draft.allDayField =
        m_dateOnly ? CalendarSourceMeta::kAllDayMarker : m_allDayFlagField.value_or(CalendarSourceMeta::kTimedMarker);
    draft.filter = buildFilterSettings();
    const QString title = m_titleField.value_or(QString());
    draft.titleTemplate = QStringLiteral("{{") + title + QStringLiteral("}}");
    draft.card = m_card;
    // An unconfigured card shows the title field, so the stored card names at least one field.
    if (draft.card.isEmpty()) {
        draft.card = CalendarCardSettings{};
        draft.card.titleFields = QStringList{title};
        draft.card.compactFields = QStringList{title};
    }
    return draft;
}

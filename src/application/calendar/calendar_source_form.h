#pragma once

#include "application/calendar/calendar_source_filter_settings.h"
#include "domain/meta/calendar_card_settings.h"
#include "domain/meta/calendar_meta.h"
#include "domain/meta/meta_registry.h"

#include <QList>
#include <QString>

#include <optional>

// What the source dialog answers: the source as the user set it up.
struct CalendarSourceDraft {
    QString entityKey;
    QString startField;
    std::optional<QString> endField;
    std::optional<QString> durationField;
    // CalendarSourceMeta::kAllDayMarker, kTimedMarker or a bool field.
    QString allDayField;
    std::optional<QString> statusField;
    std::optional<CalendarSourceFilterSettings> filter;
    // "{{" field "}}".
    QString titleTemplate;
    CalendarCardSettings card;

    bool operator==(const CalendarSourceDraft&) const = default;
};

// The choices of the source dialog, without widgets: opened from a stored
// source (or none for a new one) over the registry, kept consistent with the
// chosen table and mode, and turned into the draft at saving.
//
// The registry must hold the source's table (see canOpen) and must not be
// empty.
class CalendarSourceForm {
public:
    // The filter operators in the order the dialog offers them.
    static inline const QString kNoFilter = QStringLiteral("none");
    static inline const QString kIsNotEmpty = QStringLiteral("is_not_empty");
    static inline const QString kBoolEquals = QStringLiteral("bool_equals");
    static inline const QString kEquals = QStringLiteral("equals");

    CalendarSourceForm(MetaRegistry registry, const std::optional<CalendarSourceMeta>& source);

    // False when the stored source names a table the registry lacks: its
    // lists cannot be built.
    static bool canOpen(const MetaRegistry& registry, const std::optional<CalendarSourceMeta>& source);

    // The field lists of a table, each in the table's field order.
    static QList<FieldMeta> dateFields(const EntityMeta& entity);
    static QList<FieldMeta> durationFields(const EntityMeta& entity);
    static QList<FieldMeta> boolFields(const EntityMeta& entity);
    // Text fields and the key field; every field when none qualifies.
    static QList<FieldMeta> titleFields(const EntityMeta& entity);
    // Every type but multi-line text.
    static QList<FieldMeta> filterFields(const EntityMeta& entity);

    // The field name of a template that is exactly "{{" name "}}" once
    // trimmed (the name untrimmed, without "}"); none otherwise.
    static std::optional<QString> parseSimpleTemplate(const QString& titleTemplate);

    // The source to store for an answer: the edited source's resource field
    // and place kept; a new source goes after the view's `sourceCount`
    // sources.
    static CalendarSourceMeta sourceToStore(const CalendarSourceDraft& draft,
                                            const std::optional<CalendarSourceMeta>& edited, qint64 sourceCount);

    const MetaRegistry& registry() const { return m_registry; }
    const EntityMeta& entity() const;
    // The registry's tables sorted by title, case-sensitively.
    QList<EntityMeta> tablesByTitle() const;

    const QString& entityKey() const { return m_entityKey; }
    bool dateOnly() const { return m_dateOnly; }
    const std::optional<QString>& startField() const { return m_startField; }
    const std::optional<QString>& endField() const { return m_endField; }
    const std::optional<QString>& durationField() const { return m_durationField; }
    const std::optional<QString>& allDayFlagField() const { return m_allDayFlagField; }
    const std::optional<QString>& statusField() const { return m_statusField; }
    const std::optional<QString>& titleField() const { return m_titleField; }
    const std::optional<QString>& filterField() const { return m_filterField; }
    const QString& filterOp() const { return m_filterOp; }
    const QString& filterValue() const { return m_filterValue; }
    const CalendarCardSettings& card() const { return m_card; }

    // Another table: every field choice, the filter and the card cleared,
    // then normalised; the mode stays.
    void setEntityKey(const QString& entityKey);
    // "Stand alone" (true) or "Timeline", then normalised.
    void setDateOnly(bool dateOnly);
    void setStartField(const std::optional<QString>& name) { m_startField = name; }
    void setEndField(const std::optional<QString>& name) { m_endField = name; }
    void setDurationField(const std::optional<QString>& name) { m_durationField = name; }
    void setAllDayFlagField(const std::optional<QString>& name) { m_allDayFlagField = name; }
    void setStatusField(const std::optional<QString>& name) { m_statusField = name; }
    void setTitleField(const std::optional<QString>& name) { m_titleField = name; }
    // "none" also clears the filter field and the value.
    void setFilterOp(const QString& op);
    void setFilterField(const std::optional<QString>& name) { m_filterField = name; }
    void setFilterValue(const QString& text) { m_filterValue = text; }
    void setCard(const CalendarCardSettings& card) { m_card = card; }

    // Brings the field choices in line with the table and the mode.
    void normalizeFields();
    // The filter to store, or none when it is incomplete.
    std::optional<CalendarSourceFilterSettings> buildFilterSettings() const;
    // Start and title chosen.
    bool canSave() const;
    // The answer; only when canSave().
    CalendarSourceDraft draft() const;

private:
    MetaRegistry m_registry;
    QString m_entityKey;
    bool m_dateOnly = false;
    std::optional<QString> m_startField;
    std::optional<QString> m_endField;
    std::optional<QString> m_durationField;
    std::optional<QString> m_allDayFlagField;
    std::optional<QString> m_statusField;
    std::optional<QString> m_titleField;
    std::optional<QString> m_filterField;
    QString m_filterOp = kNoFilter;
    QString m_filterValue;
    CalendarCardSettings m_card;
};

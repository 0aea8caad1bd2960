/*
 * Holds what the user types in the record form until it is stored, and decides when it is saved. A
 * keystroke goes into m_typed and starts a timer; the timer, Enter or the host's commit hook then
 * reads the text into a SqlValue and passes it to saveTyped, which drops the typing once the host
 * has settled it. m_typed and m_pendingSaves are keyed by entity and field, not by record, so
 * setInputs has to sort them out when another record is shown. Typing left unsaved waits in m_kept
 * under its record's key. Editors learn the outcome through signals.
 */
#include "presentation/widgets/record_form/form_edit_controller.h"

#include "core/async/timer_clock.h"
#include "core/utils/date_helpers.h"
#include "data/sqlite/error_text.h"
#include "presentation/utils/display_date.h"
#include "presentation/utils/display_format.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/record_form/form_value_rules.h"

#include <QLocale>
#include <QPointer>

namespace {

// These types are read and shown through the date helpers; the other types go through
// FormValueRules.
bool isDateType(FieldType type) {
    return type == FieldType::Date || type == FieldType::Datetime || type == FieldType::DatetimeTz;
}

}  // namespace

// The host is held by plain pointer and called once more in the destructor, so it must outlive the
// controller or be replaced through setHost first.
FormEditController::FormEditController(RecordFormHost& host, QObject* parent) : QObject(parent), m_host(&host) {
    installCommitHook();
}

FormEditController::~FormEditController() {
    m_host->unregisterFormCommitHook();
    // The timer callbacks hold a bare `this`, so none may be left to fire once the members are
    // gone.
    cancelAllPendingSaves();
}

void FormEditController::installCommitHook() {
    // The QPointer goes by value into a static coroutine, whose frame then owns it. A member
    // coroutine or a capturing coroutine lambda would lean on an object that may be gone when the
    // host runs or resumes the hook.
    m_host->setFormCommitHook([self = QPointer<FormEditController>(this)] { return commitHook(self); });
}

QCoro::Task<> FormEditController::commitHook(QPointer<FormEditController> self) {
    if (self) co_await self->commitDirtyFields();
}

void FormEditController::setHost(RecordFormHost& host) {
    if (&host == m_host) return;
    // Has to come before m_host changes; otherwise the old host would keep a hook that leads to
    // this controller.
    m_host->unregisterFormCommitHook();
    m_host = &host;
    installCommitHook();
}

// Compares the new inputs with the remembered keys and moves the typing accordingly. The order
// matters: typing of the record left is set aside before dropForeignState and m_typed.clear()
// would destroy it, and kept typing is taken back only after that clear. The first call has no
// record to leave and counts as a record change.
FormEditController::Sync FormEditController::setInputs(DynamicFormInputs inputs, bool someEditorFocused) {
    Sync sync;
    const std::optional<QString> leftRecord = m_lastRecordKey;
    const QString leftEntity = m_lastEntityKey;
    sync.entityChanged = inputs.meta.entityKey != m_lastEntityKey;
    m_inputs = std::move(inputs);
    m_localeTag = QLocale().name();
    const QString key = recordKey();
    // For an entity "order" a draft has the key "order::null"; once stored with id 7 it becomes
    // "order::7", which by key alone looks like another record.
    const QString draftKey = QString(m_inputs.meta.entityKey + QStringLiteral("::null"));
    // A draft that gets its id while the user types keeps the typing.
    const bool keepFocused = !sync.entityChanged && leftRecord == draftKey && someEditorFocused;
    if (leftRecord != key && !keepFocused) {
        // Typing the form could not save on the way out (the record edited
        // elsewhere, edits paused, a lease refused) stays with its record
        // and is offered back when that record is shown again.
        keepUnsaved(leftRecord, leftEntity);
    }
    if (sync.entityChanged) {
        dropForeignState(m_inputs.meta.entityKey);
        m_lastEntityKey = m_inputs.meta.entityKey;
        m_lastFormRefresh.reset();
    }
    if (leftRecord != key) {
        m_lastRecordKey = key;
        // Also reached by a draft that just got its id. Its timers captured no record id, so they
        // are cancelled, and the text waits for the next keystroke, Enter or commit.
        cancelAllPendingSaves();
        if (!keepFocused) {
            m_typed.clear();
            sync.recordChanged = true;
            sync.forceFocused = true;
            if (const auto kept = m_kept.find(key); kept != m_kept.end()) {
                m_typed = std::move(kept->second);
                m_kept.erase(kept);
                emit failed(tr("What you typed earlier in this record and could not save is shown again: "
                               "press Enter or leave the field to save it."));
            }
        }
    }
    m_lastFormRefresh = m_inputs.formRefresh;
    // Acts only on the change to read-only; while that lasts, further inputs repeat no message,
    // even if `paused` changes.
    if (m_inputs.readOnly && !m_lastReadOnly) {
        // Nothing is saved over the other device's work or into a paused
        // database, but unsaved typing stays in its editors and is offered
        // back (saved with Enter or on leaving) once the form is editable.
        cancelAllPendingSaves();
        if (m_inputs.paused)
            emit failed(m_typed.isEmpty()
                            ? tr("Editing of this database is paused for a cloud update.")
                            : tr("Editing of this database is paused for a cloud update. What you typed is kept "
                                 "here; save it once editing resumes."));
        else if (!m_typed.isEmpty())
            emit failed(
                tr("Another device is editing this record. What you typed is kept here; "
                   "save it once the record is free."));
    } else if (!m_inputs.readOnly && m_lastReadOnly && !sync.recordChanged && !m_typed.isEmpty()) {
        // Not reached after a record change, where typing restored from m_kept has already been
        // announced above.
        emit failed(tr("The record can be edited again. What you typed is still in the form: "
                       "press Enter or leave the field to save it."));
    }
    m_lastReadOnly = m_inputs.readOnly;
    return sync;
}

// Forgetting the record key at the end makes the next setInputs see a record change even for the
// same record, which is what brings the kept typing back. A second call finds no key and does
// nothing.
void FormEditController::closeRecord() {
    if (!m_lastRecordKey) return;
    cancelAllPendingSaves();
    keepUnsaved(m_lastRecordKey, m_lastEntityKey);
    m_typed.clear();
    m_lastRecordKey.reset();
}

void FormEditController::keepUnsaved(const std::optional<QString>& recordKey, const QString& entityKey) {
    // Drafts of an entity share one key, such as "order::null", so text kept under it would turn
    // up in the next draft.
    if (!recordKey || recordKey->endsWith(QStringLiteral("::null"))) return;
    // The separator belongs to the prefix: "order::" does not match a scope such as
    // "orders::name".
    const QString prefix = QString(entityKey + QStringLiteral("::"));
    QHash<QString, QString> unsaved;
    for (auto it = m_typed.cbegin(); it != m_typed.cend(); ++it)
        if (it.key().startsWith(prefix)) unsaved.insert(it.key(), it.value());
    if (unsaved.isEmpty()) return;
    m_kept[*recordKey] = std::move(unsaved);
    emit failed(tr("What you typed in the record you left could not be saved and is kept: "
                   "open that record again to save it."));
}

void FormEditController::dropForeignState(const QString& entityKey) {
    const QString prefix = QString(entityKey + QStringLiteral("::"));
    // Removing an entry destroys the timer's handle, and with it the save that was due.
    std::erase_if(m_pendingSaves, [&](const auto& pending) { return !pending.first.startsWith(prefix); });
    for (auto it = m_typed.begin(); it != m_typed.end();)
        it = it.key().startsWith(prefix) ? std::next(it) : m_typed.erase(it);
}

QString FormEditController::fieldScope(const QString& fieldName) const {
    return m_inputs.meta.entityKey + QStringLiteral("::") + fieldName;
}

QString FormEditController::recordKey() const {
    const SqlValue& id = m_inputs.record.value(m_inputs.meta.primaryKey);
    return m_inputs.meta.entityKey + QStringLiteral("::") + (id.isNull() ? QStringLiteral("null") : id.toText());
}

// A draft gives no value rather than a null SqlValue, so callers can tell "no record yet" from an
// id.
std::optional<SqlValue> FormEditController::currentRecordId() const {
    const SqlValue& id = m_inputs.record.value(m_inputs.meta.primaryKey);
    if (id.isNull()) return std::nullopt;
    return id;
}

// The pointer leads into m_inputs and is invalid after the next setInputs, so copy the field
// before emitting or awaiting anything.
const FieldMeta* FormEditController::fieldByName(const QString& name) const {
    for (const FieldMeta& field : m_inputs.meta.fields)
        if (field.name == name) return &field;
    return nullptr;
}

// Besides filling editors, this text is the yardstick for "unchanged" in enter and
// commitFieldValue, so a change of format here also changes which typing gets saved. A date value
// that cannot be read shows as empty.
QString FormEditController::displayTextForField(const FieldMeta& field, const SqlValue& value) const {
    if (value.isNull()) return {};
    const DisplayDateContext context = DisplayDateContext::current();
    switch (field.type) {
    case FieldType::Date: {
        const auto date = dateFromValue(value.toVariant());
        return date ? formatDateForDisplay(context, *date) : QString();
    }
    case FieldType::Datetime: {
        const auto date = dateFromValue(value.toVariant());
        return date ? formatDateTimeForDisplay(context, *date) : QString();
    }
    case FieldType::DatetimeTz: return formatDateTimeTzForDisplay(context, value.toVariant());
    default: break;
    }
    const QString format = FormValueRules::formatOf(field);
    if (format.isEmpty() || format == QLatin1String("pass")) return value.toText();
    return formatDisplayValue(format, value.toVariant(), m_localeTag);
}

QString FormEditController::textFor(const FieldMeta& field) const {
    const auto typed = m_typed.constFind(fieldScope(field.name));
    if (typed != m_typed.constEnd()) return *typed;
    return displayTextForField(field, m_inputs.record.value(field.name));
}

bool FormEditController::hasUnsavedText(const QString& fieldName) const {
    return m_typed.contains(fieldScope(fieldName));
}

bool FormEditController::hasPendingSave(const QString& fieldName) const {
    return m_pendingSaves.contains(fieldScope(fieldName));
}

bool FormEditController::keepsText(const QString& fieldName, bool focused, bool forceFocused) const {
    // Unsaved typing is never overwritten; after another record it is the
    // typing kept for the record now shown.
    return hasUnsavedText(fieldName) || (!forceFocused && focused);
}

void FormEditController::forgetText(const QString& fieldName) { m_typed.remove(fieldScope(fieldName)); }

// The typing is removed before textFor is asked, so that it returns the stored value's text. If
// there was no typing, nothing is emitted.
void FormEditController::revert(const QString& fieldName) {
    cancelFieldDebounce(fieldName);
    if (!m_typed.remove(fieldScope(fieldName))) return;
    if (const FieldMeta* field = fieldByName(fieldName)) emit textReplaced(fieldName, textFor(*field));
    emit refusalChanged(fieldName, std::nullopt);
}

// A keystroke replaces the field's timer: with keys at 0 and 300 ms, one save starts at 700 ms and
// takes the text as it is then. Links are not normalised on this path, so the text does not change
// under the user's hands.
void FormEditController::typed(const QString& fieldName, const QString& text) {
    m_host->beginTextEdit();
    cancelFieldDebounce(fieldName);
    const QString scope = fieldScope(fieldName);
    m_typed.insert(scope, text);
    // Taken at the keystroke and not when the timer fires, so the save names the record the text
    // was typed in.
    const std::optional<SqlValue> expected = currentRecordId();
    TimerClock& clock = m_saveClock ? *m_saveClock : TimerClock::system();
    // The timer's handle goes inside its own callback; the clock allows it.
    m_pendingSaves[scope] =
        clock.singleShot(std::chrono::milliseconds(kSaveDelayMs), [this, scope, fieldName, expected] {
            m_pendingSaves.erase(scope);
            const FieldMeta* field = fieldByName(fieldName);
            const auto text = m_typed.constFind(scope);
            // The field may have gone with new metadata, or its typing been dropped by forgetText,
            // which leaves the timer running.
            if (!field || text == m_typed.constEnd()) return;
            // Copied because readReported emits, and a slot that changes m_typed could invalidate
            // the iterator.
            const QString typedText = *text;
            const std::optional<SqlValue> value = readReported(*field, typedText, false);
            if (!value || m_inputs.readOnly) return;
            startSave(saveTyped(fieldName, typedText, *value, expected));
        });
}

void FormEditController::cancelFieldDebounce(const QString& fieldName) { m_pendingSaves.erase(fieldScope(fieldName)); }

void FormEditController::cancelAllPendingSaves() {
    m_pendingSaves.clear();
}

// Has three results: a value to store, a refusal, or neither. Neither means date text that does
// not read yet, for example a half-typed date, when the call does not come from Enter.
FormEditController::Reading FormEditController::read(const FieldMeta& field, const QString& text,
                                                     bool enterOnDateTime) const {
    Reading reading;
    if (isDateType(field.type)) {
        if (text.trimmed().isEmpty()) {
            // A present value that is itself null: blank text empties the column, while a missing
            // value means there is nothing to save.
            reading.value = SqlValue();
            return reading;
        }
        const DisplayDateContext context = DisplayDateContext::current();
        if (field.type == FieldType::Date) {
            if (const auto date = parseDateFromDisplay(context, text))
                reading.value = SqlValue(formatStorageDate(*date));
        } else if (field.type == FieldType::Datetime) {
            if (const auto date = parseDateTimeFromDisplay(context, text))
                reading.value = SqlValue(formatStorageDateTime(*date));
        } else if (const auto storage = parseDateTimeTzFromDisplay(context, text)) {
            reading.value = SqlValue(*storage);
        }
        // Unreadable date text is only pointed out on Enter; typing and
        // leaving save nothing and keep it.
        if (!reading.value && enterOnDateTime) reading.refusal = Refusal::notADate;
        return reading;
    }
    reading.value = FormValueRules::coerce(field, text, m_localeTag);
    if (!reading.value) reading.refusal = Refusal::notANumber;
    return reading;
}

std::optional<SqlValue> FormEditController::readReported(const FieldMeta& field, const QString& text,
                                                         bool enterOnDateTime) {
    const Reading reading = read(field, text, enterOnDateTime);
    // With neither value nor refusal nothing is emitted, so a half-typed date neither raises a
    // mark nor removes one already shown.
    if (reading.value || reading.refusal) emit refusalChanged(field.name, reading.refusal);
    return reading.value;
}

// Callers must go on with the returned text. A new link is also written to m_typed, because
// saveTyped compares m_typed with the text it saved; a mismatch would pass for further typing and
// leave the field unsaved.
QString FormEditController::normalised(const FieldMeta& field, const QString& text) {
    if (isDateType(field.type) || FormValueRules::formatOf(field) != QLatin1String("link")) return text;
    const std::optional<QString> link = FormValueRules::normalizeLink(text);
    if (!link || *link == text.trimmed()) return text;
    m_typed.insert(fieldScope(field.name), *link);
    emit textReplaced(field.name, *link);
    return *link;
}

void FormEditController::startSave(QCoro::Task<> save) {
    // The save may end after the controller is destroyed, so the error handler checks a QPointer
    // before it emits.
    startReported(std::move(save), [self = QPointer<FormEditController>(this)](const QString& message) {
        if (self) emit self->failed(message);
    });
}

// Goes around m_typed, so a value that does not get stored is not kept here for a later try.
void FormEditController::patch(const QString& fieldName, const SqlValue& value,
                               std::optional<SqlValue> expectedSelectedId) {
    if (m_inputs.readOnly) return;
    if (!expectedSelectedId) expectedSelectedId = currentRecordId();
    startSave(m_host->patchDetailField(fieldName, value, expectedSelectedId));
}

void FormEditController::enter(const QString& fieldName, const QString& text) {
    // Otherwise the timer would save the same text a second time.
    cancelFieldDebounce(fieldName);
    const FieldMeta* found = fieldByName(fieldName);
    if (!found) return;
    // A copy, since slots of the signals emitted below may bring new inputs and invalidate the
    // pointer.
    const FieldMeta field = *found;
    const QString scope = fieldScope(fieldName);
    // Text equal to what the stored value shows is no edit: nothing is saved, and an earlier
    // refusal is withdrawn.
    if (text == displayTextForField(field, m_inputs.record.value(fieldName))) {
        m_typed.remove(scope);
        emit refusalChanged(fieldName, std::nullopt);
        return;
    }
    // Stored before it is read, so that text refused or entered while read-only is still kept.
    m_typed.insert(scope, text);
    const QString saving = normalised(field, text);
    const std::optional<SqlValue> value = readReported(field, saving, isDateType(field.type));
    if (!value || m_inputs.readOnly) return;
    startSave(saveTyped(fieldName, saving, *value, currentRecordId()));
}

// The field is taken by value so that it lives in the coroutine's frame while the save is awaited.
// Unlike enter, this waits for the host and lets a failure reach the caller as an exception.
QCoro::Task<> FormEditController::commitFieldValue(FieldMeta field) {
    if (field.isReadonly || m_inputs.readOnly) co_return;
    cancelFieldDebounce(field.name);
    const QString scope = fieldScope(field.name);
    const auto typed = m_typed.constFind(scope);
    if (typed == m_typed.constEnd()) co_return;
    const QString text = *typed;
    if (text == displayTextForField(field, m_inputs.record.value(field.name))) {
        m_typed.remove(scope);
        emit refusalChanged(field.name, std::nullopt);
        co_return;
    }
    const QString saving = normalised(field, text);
    const std::optional<SqlValue> value = readReported(field, saving, false);
    if (!value) co_return;
    co_await saveTyped(field.name, saving, *value, currentRecordId());
}

QCoro::Task<> FormEditController::saveTyped(QString fieldName, QString text, SqlValue value,
                                            std::optional<SqlValue> expectedSelectedId) {
    QPointer<FormEditController> self(this);
    const QString scope = fieldScope(fieldName);
    // If the host throws, the rest is skipped and the typing stays in m_typed.
    const RecordFormHost::FieldSave outcome = co_await m_host->saveDetailField(fieldName, value, expectedSelectedId);
    // Saved (or turned down for good): the typing is no longer unsaved,
    // unless the user went on typing meanwhile. A save held back (the lease
    // refused, edits paused) or failed keeps it, so that it is saved later.
    if (!self || outcome == RecordFormHost::FieldSave::held) co_return;
    // Example: "Ann" is sent and the user types on to "Anna" before the host answers. "Anna"
    // differs from the saved "Ann", so it stays unsaved and its own timer takes care of it.
    const auto typed = m_typed.constFind(scope);
    if (typed == m_typed.constEnd() || *typed != text) co_return;
    m_typed.remove(scope);
    emit typingSaved(fieldName);
}

QCoro::Task<> FormEditController::commitDirtyFields() {
    QPointer<FormEditController> self(this);
    // The loop below saves the same typing, so a timer left running could save a field twice.
    cancelAllPendingSaves();
    if (m_inputs.readOnly) co_return;
    // A copy, because setInputs may replace m_inputs during an awaited save, and the loop would
    // then walk a list that is gone.
    const EntityMeta meta = m_inputs.meta;
    for (const FieldMeta& field : meta.fields) {
        // The controller may have been destroyed while the previous field was being saved; from
        // then on no member may be touched.
        if (!self) co_return;
        if (field.name == meta.primaryKey || field.isHidden || field.isReadonly) continue;
        if (!hasUnsavedText(field.name)) continue;
        QString failure;
        try {
            co_await commitFieldValue(field);
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (!failure.isEmpty() && self) emit self->failed(failure);
    }
}

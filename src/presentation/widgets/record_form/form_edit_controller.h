#pragma once

#include "core/async/timer_clock.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/record_form/record_form_host.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>

// What the detail panel hands the record form on every change.
struct DynamicFormInputs {
    EntityMeta meta;
    // The record's values by column; a draft has no (or a null) primary key.
    SqlRow record;
    // The browser's formRefresh counter: a change reloads unfocused editors.
    int formRefresh = 0;
    // The whole form read-only (the record is being edited elsewhere, or
    // edits of the database are paused).
    bool readOnly = false;
    // Read-only because edits of the database are paused.
    bool paused = false;
};

// The saving rules of the record form, without any widget: what the user
// typed and has not saved yet, the 400 ms save of each field, reading typed
// text into stored values, the commit hook the host awaits before it moves
// to another record, and which editors take the stored value again when the
// inputs change.
//
// The form reports every keystroke (`typed`) and asks here what each editor
// shows (`textFor`), so typing lives here and not in the editor widgets: an
// editor built anew (a rebuild for new metadata) shows the unsaved text,
// and the pending save still saves it. Typed text that does not read as the
// field's type is refused (`refused`), never saved, and kept until the user
// corrects it or reverts it (`revert`); only a forced reload drops it.
class FormEditController : public QObject {
    Q_OBJECT
public:
    static constexpr int kSaveDelayMs = 400;

    // Why typed text could not be read.
    enum class Refusal { notANumber, notADate };
    // Typed text read as the value to store, or the reason it cannot be.
    struct Reading {
        std::optional<SqlValue> value;
        std::optional<Refusal> refusal;
    };
    // How the editors follow new inputs.
    struct Sync {
        bool entityChanged = false;
        // Another record (not a draft that just got its id while typed in):
        // the text menu state is forgotten.
        bool recordChanged = false;
        // Focused editors and unsaved typing give way to the stored values.
        bool forceFocused = false;
    };

    explicit FormEditController(RecordFormHost& host, QObject* parent = nullptr);
    ~FormEditController() override;

    RecordFormHost& host() const { return *m_host; }
    // Another host: the commit hook moves from the old one to the new one.
    void setHost(RecordFormHost& host);

    // New inputs, in the order of the build steps: another entity drops the
    // typing of other entities; another record, and the form turning
    // read-only, cancel every pending save. `someEditorFocused` tells a
    // draft that gets its id while typed in.
    Sync setInputs(DynamicFormInputs inputs, bool someEditorFocused);
    const DynamicFormInputs& inputs() const { return m_inputs; }
    // The record is no longer shown: pending saves are cancelled and unsaved
    // typing is kept for the record, offered back when it is shown again.
    void closeRecord();
    bool readOnly() const { return m_inputs.readOnly; }

    // The entity key, "::" and the field name.
    QString fieldScope(const QString& fieldName) const;
    // The entity key, "::" and the record's key text ("null" for a draft).
    QString recordKey() const;
    // The stored value as its editor shows it.
    QString displayTextForField(const FieldMeta& field, const SqlValue& value) const;
    // What an editor of the field shows: the unsaved typing, else the shown
    // text of the stored value.
    QString textFor(const FieldMeta& field) const;
    // Whether the field holds typing that is neither saved nor reverted.
    bool hasUnsavedText(const QString& fieldName) const;
    bool hasPendingSave(const QString& fieldName) const;
    // Whether an editor keeps its text on a reload: it is focused, or holds
    // unsaved typing, unless the reload is forced.
    bool keepsText(const QString& fieldName, bool focused, bool forceFocused) const;
    // The editor took the stored value again: its typing is forgotten.
    void forgetText(const QString& fieldName);
    // Escape: the typing is dropped; the editor shows the stored value.
    void revert(const QString& fieldName);

    // A keystroke: the host notes the edit, the text is kept and the field's
    // save starts again in 400 ms, for the record shown now.
    void typed(const QString& fieldName, const QString& text);
    void cancelFieldDebounce(const QString& fieldName);
    void cancelAllPendingSaves();
    // The clock the saves after a pause run on; null is the process clock.
    // Pending saves keep the clock they started on.
    void setSaveClock(TimerClock* clock) { m_saveClock = clock; }

    // Typed text as the stored value (`coerce` for numbers and texts, the
    // display forms for dates). Blank is null; `enterOnDateTime` reads
    // unreadable date-time text as null (Enter).
    Reading read(const FieldMeta& field, const QString& text, bool enterOnDateTime = false) const;
    // Saves one value without waiting (switches, pickers, lookups, Enter);
    // nothing while read-only. A failure is reported through `failed`.
    void patch(const QString& fieldName, const SqlValue& value,
               std::optional<SqlValue> expectedSelectedId = std::nullopt);
    // Enter in a one-line editor: the typed text saved now (a link
    // normalised first).
    void enter(const QString& fieldName, const QString& text);
    // Saves the field's typing when it differs from the stored value (focus
    // loss, a tap beside the editors, the commit hook).
    QCoro::Task<> commitFieldValue(FieldMeta field);
    // The commit hook: cancels every pending save, then saves one by one
    // every field with unsaved typing. A failing field is reported and the
    // others are still saved.
    QCoro::Task<> commitDirtyFields();

signals:
    // The text the field's editor should show instead (a normalised link).
    void textReplaced(const QString& fieldName, const QString& text);
    // The field's typing could not be read (refusal) or now reads (none).
    void refusalChanged(const QString& fieldName, std::optional<FormEditController::Refusal> refusal);
    // The field's typing was saved: an editor without the focus shows the
    // stored value now.
    void typingSaved(const QString& fieldName);
    // A save failed with this message.
    void failed(const QString& message);

private:
    const FieldMeta* fieldByName(const QString& name) const;
    std::optional<SqlValue> currentRecordId() const;
    // The text with a link normalised (reported through textReplaced).
    QString normalised(const FieldMeta& field, const QString& text);
    // Reads the text and reports whether it was refused.
    std::optional<SqlValue> readReported(const FieldMeta& field, const QString& text, bool enterOnDateTime);
    // Runs a save nobody waits for; its failure goes out through `failed`.
    void startSave(QCoro::Task<> save);
    // Saves typed text read as `value`; the typing counts as saved once the
    // host took it.
    QCoro::Task<> saveTyped(QString fieldName, QString text, SqlValue value,
                            std::optional<SqlValue> expectedSelectedId);
    void dropForeignState(const QString& entityKey);
    // Keeps the unsaved typing of `entityKey`'s fields for the record left.
    void keepUnsaved(const std::optional<QString>& recordKey, const QString& entityKey);
    void installCommitHook();
    static QCoro::Task<> commitHook(QPointer<FormEditController> self);

    RecordFormHost* m_host;
    DynamicFormInputs m_inputs;
    QString m_localeTag;
    QString m_lastEntityKey;
    std::optional<QString> m_lastRecordKey;
    std::optional<int> m_lastFormRefresh;
    bool m_lastReadOnly = false;
    bool m_started = false;
    // By scope: typing not yet saved (or refused), and its pending save.
    QHash<QString, QString> m_typed;
    // By record key: typing of records left before it could be saved.
    std::map<QString, QHash<QString, QString>> m_kept;
    std::map<QString, std::unique_ptr<ClockTimer>> m_pendingSaves;
    TimerClock* m_saveClock = nullptr;
};

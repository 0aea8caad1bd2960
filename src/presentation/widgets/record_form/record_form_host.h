#pragma once

#include "data/sqlite/sql_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

// What the record form needs of the browser that hosts it. Every write and
// every stored action of the form goes through here; the form keeps no data
// of its own.
class RecordFormHost {
public:
    // How a save of one field ended, for the form to know what becomes of
    // what was typed.
    enum class FieldSave {
        // The value stands: stored, merged into the draft, or already the
        // stored one.
        saved,
        // Not saved for now (the record's lease refused, the record edited
        // elsewhere, edits paused): the typing is kept to be saved later.
        held,
        // Turned down for good (a rule, a booking, the record gone, another
        // record shown by now): the editor takes the stored value.
        rejected,
    };

    // The form's commit hook: saves what the user typed before the host
    // shows another record.
    using FormCommitHook = std::function<QCoro::Task<>()>;

    virtual ~RecordFormHost() = default;

    // Saves one field of the open record or draft. Does nothing when
    // `expectedSelectedId` is given and another record is selected by now, or
    // when the value equals the current one. Failures (a refused write, an
    // action's SQL) reach the caller as exceptions.
    virtual QCoro::Task<> patchDetailField(QString fieldName, SqlValue value,
                                           std::optional<SqlValue> expectedSelectedId) = 0;
    // The same save, telling how it ended. A host that cannot tell reports
    // every save that did not fail as saved.
    virtual QCoro::Task<FieldSave> saveDetailField(QString fieldName, SqlValue value,
                                                   std::optional<SqlValue> expectedSelectedId) {
        co_await patchDetailField(std::move(fieldName), std::move(value), std::move(expectedSelectedId));
        co_return FieldSave::saved;
    }
    // A keystroke in a text editor of the record: takes the edit lease of a
    // saved record and notes the edit.
    virtual void beginTextEdit() = 0;
    virtual void setFormCommitHook(FormCommitHook hook) = 0;
    // Clears the commit hook, whichever form set it.
    virtual void unregisterFormCommitHook() = 0;
    // Runs a stored action of the selected record: a field's button, a form's
    // button.
    virtual QCoro::Task<> runFieldAction(QString actionId) = 0;
    virtual QCoro::Task<> runFormAction(QString actionId) = 0;
    // The selected saved record's id; none while nothing or a draft is shown.
    virtual std::optional<SqlValue> selectedId() const = 0;
    // Raised whenever the child-record sections should read again.
    virtual int relationsRefresh() const = 0;
};

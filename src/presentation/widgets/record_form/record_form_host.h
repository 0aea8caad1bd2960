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

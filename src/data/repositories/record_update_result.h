#pragma once

#include <QString>

// What EntityRepo::updateRecord did with a change set.
struct RecordUpdateResult {
    enum class Status {
        // The changed columns were written.
        Written,
        // No column of the table would change (or none was given).
        Unchanged,
        // An edit rule refused the whole change set; nothing was written.
        Blocked,
        // No record has that id.
        NotFound,
    };

    Status status = Status::Unchanged;
    // Rows the statement changed (1 when written).
    qint64 changed = 0;
    // The refusing rule's message (Blocked).
    QString message;
};

#pragma once

#include "application/meta/meta_reference_repair_result.h"
#include "data/sqlite/sql_value.h"

#include <QStringList>

// The counters of one maintenance step while it runs. A step counts the
// references it changes without caring whether they were renamed or removed;
// the mode decides that when the step hands in its result.
struct MetaReferenceTally {
    enum class Kind { Renamed, Removed };

    qint64 updatedRows = 0;
    qint64 references = 0;
    qint64 widthHints = 0;
    QStringList logLines;

    void log(const QString& line) { logLines.append(line); }

    // A name inside a log line: between double quotes.
    static QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }
    // A stored value inside a log line: its text, "null" for NULL, quoted.
    static QString quoted(const SqlValue& value) {
        return quoted(value.isNull() ? QStringLiteral("null") : value.toText());
    }

    MetaReferenceRepairResult toResult(Kind kind) const {
        return MetaReferenceRepairResult(updatedRows, kind == Kind::Removed ? references : 0,
                                         kind == Kind::Renamed ? references : 0, widthHints, logLines);
    }
};

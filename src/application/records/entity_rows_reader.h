#pragma once

#include "data/repositories/stopped_formulas.h"
#include "data/repositories/view_preset.h"
#include "application/records/record_rows.h"

#include <QString>

#include <optional>

class EntityRepo;
struct EntityMeta;

// One row load of the entity browser, as it runs on the read connection:
// the preset's filters, the search, the read, the labels of the lookup
// columns and the search over the shown cells, compiled into the query so
// that no row is read in vain. A failing stage gives way to the fallback
// list: primary key and key field of every row, by primary key.
class EntityRowsReader {
public:
    struct Request {
        QString entityKey;
        ViewPreset preset;
        // The search text as typed.
        QString searchText;
        // The formulas the screen load met stopped (StoppedFormulas); none
        // to evaluate every formula.
        std::shared_ptr<StoppedFormulas> stoppedFormulas;
    };

    struct Result {
        RecordRows rows;
        // The stage that failed, or none.
        std::optional<QString> failedStage;
        // The failure's text, for the log.
        QString error;
        // The fallback list failed as well: `rows` is empty.
        bool fallbackFailed = false;
    };

    static Result read(EntityRepo& repo, const Request& request);
    // The rows of the failure path alone.
    static RecordRows readFallback(EntityRepo& repo, const EntityMeta& entity,
                                   std::shared_ptr<StoppedFormulas> stoppedFormulas = {});

    // The search decision.
    static bool isNumericLike(const QString& text);
    static bool containsNonAscii(const QString& text);
    static QString normalizeNumeric(const QString& text);
    // The columns of the grid: primary key, key field, the preset's columns.
    static QStringList gridColumns(const EntityMeta& entity, const ViewPreset& preset);
    // The columns a search text is looked for in, read as the grid shows
    // them (lookup labels, any script folded alike). A number-like or ASCII
    // text: the search fields that the grid shows; with none chosen, or none
    // of them shown, every column of the grid, so that a text the user sees
    // is always found. A text with letters beyond ASCII: every column of the
    // grid, lookup labels included, as such texts have always been searched.
    static QStringList searchColumns(const EntityMeta& entity, const ViewPreset& preset, const QString& searchText);
};

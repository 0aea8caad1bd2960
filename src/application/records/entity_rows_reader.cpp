/*
 * Loads one grid view: the preset's columns, its filters and the typed search go into a single
 * list call on the repository, and the labels of the lookup columns are then resolved in one batch
 * per target entity. The search decision functions choose which columns the text is looked for in
 * and whether it also counts as a number. An exception in these steps is kept with the name of its
 * stage and answered with a plain two-column list; if that fails too, the result carries no rows.
 */
#include "application/records/entity_rows_reader.h"

#include "core/errors/app_exception.h"
#include "data/repositories/entity_repo.h"
#include "data/repositories/label_keys.h"
#include "data/sqlite/error_text.h"
#include "application/records/grid_filter_utils.h"

#include <QHash>
#include <QSet>

namespace {

// Each lookup target entity once, with the label field of the first lookup
// that points to it, and the lookup columns that show its labels.
struct TargetLabels {
    QString labelField;
    QStringList columns;
};

// Of several lookups on one field only the first counts. If two shown fields both point to one
// entity, they share one entry holding both columns, so its labels are fetched once. A target with
// no field in `columns` still gets an entry, with an empty column list, which read() has to skip.
QHash<QString, TargetLabels> lookupTargets(const EntityMeta& entity, const QStringList& columns) {
    QHash<QString, TargetLabels> targets;
    QSet<QString> seenFields;
    for (const LookupFieldMeta& lookup : entity.lookups) {
        if (seenFields.contains(lookup.fieldName)) continue;
        seenFields.insert(lookup.fieldName);
        auto it = targets.find(lookup.lookupEntity);
        if (it == targets.end()) it = targets.insert(lookup.lookupEntity, TargetLabels{lookup.labelField, {}});
        if (columns.contains(lookup.fieldName)) it->columns.append(lookup.fieldName);
    }
    return targets;
}

}  // namespace

// No digit is required: "1 000,50" passes and so does a lone "-", while "12a" does not. Text is
// walked by code points so that a character stored as a surrogate pair is judged whole.
bool EntityRowsReader::isNumericLike(const QString& text) {
    if (text.isEmpty()) return false;
    for (const char32_t c : text.toUcs4()) {
        if ((c >= U'0' && c <= U'9') || c == U'.' || c == U',' || c == U'-') continue;
        if (QChar::isSpace(c)) continue;
        return false;
    }
    return true;
}

bool EntityRowsReader::containsNonAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() > 127) return true;
    }
    return false;
}

QString EntityRowsReader::normalizeNumeric(const QString& text) { return GridTextFilter::numericForm(text); }

QStringList EntityRowsReader::gridColumns(const EntityMeta& entity, const ViewPreset& preset) {
    return EntityRepoQueryBuilder::orderedUnique(QStringList{entity.primaryKey, entity.keyField} + preset.columns());
}

QStringList EntityRowsReader::searchColumns(const EntityMeta& entity, const ViewPreset& preset,
                                            const QString& searchText) {
    const QStringList shown = gridColumns(entity, preset);
    const QString text = searchText.trimmed();
    // The number test matters here because a space may itself lie beyond ASCII: "1 000" typed with
    // a no-break space is number-like and stays with the search fields.
    if (containsNonAscii(text) && !isNumericLike(text)) return shown;
    QStringList searched;
    for (const QString& field : entity.searchFields)
        if (shown.contains(field) && !searched.contains(field)) searched.append(field);
    return searched.isEmpty() ? shown : searched;
}

// Uses neither the preset nor the search text, so a broken filter or column there cannot fail it.
// The label map is empty because no lookup is resolved.
RecordRows EntityRowsReader::readFallback(EntityRepo& repo, const EntityMeta& entity,
                                          std::shared_ptr<StoppedFormulas> stoppedFormulas) {
    const StoppedFormulas::Use use(repo, std::move(stoppedFormulas));
    const QStringList columns = EntityRepoQueryBuilder::orderedUnique({entity.primaryKey, entity.keyField});
    return RecordRows(repo.list(columns, entity.entityKey, std::nullopt, SortSpec{entity.primaryKey, true}).rows, {});
}

EntityRowsReader::Result EntityRowsReader::read(EntityRepo& repo, const Request& request) {
    // Stays in scope to the end of the method, so the one that readFallback makes on the same
    // repository nests inside it.
    const StoppedFormulas::Use use(repo, request.stoppedFormulas);
    // Stands before the try: the fallback needs the entity too, so an exception from this lookup
    // goes to the caller.
    const EntityMeta& entity = repo.meta(request.entityKey);
    const ViewPreset& preset = request.preset;
    Result result;
    // Moved on before each step, so that the catch can name the step that threw.
    QString stage = QStringLiteral("start");
    try {
        stage = QStringLiteral("prepare_columns");
        const QStringList columns = gridColumns(entity, preset);

        stage = QStringLiteral("build_filters");
        const QList<FilterSpec> filters = buildGridPresetFilters(repo, entity, preset);
        const QString text = request.searchText.trimmed();
        const bool numericLike = isNumericLike(text);
        const QHash<QString, TargetLabels> targets = lookupTargets(entity, columns);
        std::optional<GridTextFilter> gridText;
        if (!text.isEmpty()) {
            gridText = GridTextFilter{};
            gridText->needle = GridTextFilter::fold(text);
            // A number-like text carries this second needle beside the folded one, which is set
            // either way.
            if (numericLike) gridText->numericNeedle = GridTextFilter::fold(normalizeNumeric(text));
            gridText->columns = searchColumns(entity, preset, text);
            // Each lookup cell is tested against its label inside the query.
            for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
                if (it->columns.isEmpty()) continue;
                const GridTextFilter::LookupLabel label =
                    GridTextFilter::lookupLabel(repo, repo.meta(it.key()), it->labelField);
                for (const QString& column : it->columns) gridText->lookups.insert(column, label);
            }
        }

        stage = QStringLiteral("entity_list");
        std::optional<AndFilter> filter;
        if (!filters.isEmpty()) filter = AndFilter{filters};
        const SortSpec sort = preset.sort().value_or(entity.defaultSort);
        SqlTable table = repo.list(columns, entity.entityKey, filter, sort, {}, {}, std::nullopt, gridText).rows;

        RecordRows::ColumnLabels columnLabels;
        if (!entity.lookups.isEmpty() && !columns.isEmpty()) {
            stage = QStringLiteral("lookup_patch");
            for (auto it = targets.constBegin(); it != targets.constEnd(); ++it) {
                if (it->columns.isEmpty()) continue;
                // The keys are gathered from the table just read, and all columns of one target
                // share a single map.
                const auto labels = std::make_shared<const SqlValueMap>(
                    repo.resolveLabels(it.key(), labelKeysOf(table, it->columns), it->labelField));
                for (const QString& column : it->columns) columnLabels.insert(column, labels);
            }
        }
        stage = QStringLiteral("emit");
        // The table is moved out only now, since the label stage still reads it.
        result.rows = RecordRows(std::move(table), columnLabels);
        return result;
    } catch (const std::exception& error) {
        // Stays set even when the fallback succeeds, which is how a caller tells the short list
        // from a full load.
        result.failedStage = stage;
        result.error = errorText(error);
    }
    try {
        result.rows = readFallback(repo, entity, request.stoppedFormulas);
    } catch (const std::exception& error) {
        result.rows = RecordRows();
        result.fallbackFailed = true;
        // Appended, so the text of the first failure stays in front.
        result.error += QStringLiteral("; fallback: ") + errorText(error);
    }
    return result;
}

/*
 * Turns the answers of the relation dialogs into metadata writes. An operation takes a repo handle
 * and the dialogs, reads the fields its dialog needs, asks the user, and ends quietly when the
 * dialog is cancelled. Writes go through the page state's runChange; a false result ends the
 * operation, while success reloads the page or selects the relation's parent entity. Field reads
 * made outside runChange catch their own exceptions and put the text in the page's error.
 */
#include "application/builder/builder_relation_ops.h"

#include "application/builder/builder_fields_dialogs.h"
#include "application/builder/builder_lookup_row.h"
#include "application/builder/builder_page_state.h"
#include "application/builder/form_sort_order.h"
#include "data/sqlite/error_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>

namespace builder {

namespace {

// Keeps the repo's order, sort order and then id. Exceptions pass through: callers outside
// runChange catch them, callers inside leave them to it.
QList<FieldRow> readFields(BuilderRepo& repo, const QString& entityKey) {
    QList<FieldRow> fields;
    for (const SqlRow& row : repo.listFields(entityKey)) fields << FieldRow::fromRow(row);
    return fields;
}

bool hasField(const QList<FieldRow>& fields, const QString& name) {
    return std::any_of(fields.cbegin(), fields.cend(), [&](const FieldRow& f) { return f.name == name; });
}

// The first lookup stored for the field wins when there are several. No match gives an empty
// optional, which makes saveLookup insert a row instead of updating one.
std::optional<qint64> lookupIdOf(BuilderRepo& repo, const QString& entityKey, const QString& fieldName) {
    std::optional<qint64> id;
    for (const SqlRow& row : repo.listLookups(entityKey)) {
        const LookupRow lookup = LookupRow::fromRow(row);
        if (lookup.fieldName == fieldName && !id) id = lookup.id;
    }
    return id;
}

// The names id and city become ["id","city"]; an empty list becomes [] rather than null, because
// the value starts out as an array.
QString jsonList(const QStringList& names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString& name : names) list.push_back(name.toStdString());
    return QString::fromStdString(list.dump());
}

}  // namespace

BuilderRelationOps::BuilderRelationOps(BuilderPageState& state) : m_state(state) {}

// The columns id and name give {"columns":["id","name"],"totals":[]}. Both arrays are created
// explicitly so that an empty one is still written as [], and ordered_json keeps the keys in the
// order they are added.
QString BuilderRelationOps::fixedPreset(const QStringList& columns) {
    nlohmann::ordered_json preset = nlohmann::ordered_json::object();
    preset["columns"] = nlohmann::ordered_json::array();
    for (const QString& name : columns) preset["columns"].push_back(name.toStdString());
    preset["totals"] = nlohmann::ordered_json::array();
    return QString::fromStdString(preset.dump());
}

// Reads the fields of every entity before the dialog opens, so a read failure is reported without
// asking anything. The answer then takes one of two paths, one-to-one or one-to-many, each writing
// everything in a single runChange.
void BuilderRelationOps::createRelation() {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!handle || !dialogs) return;
    BuilderRepo& repo = handle->repo();
    QHash<QString, QList<FieldRow>> fieldsByEntity;
    try {
        for (const EntityRow& entity : m_state.entities())
            fieldsByEntity.insert(entity.entityKey, readFields(repo, entity.entityKey));
    } catch (...) {
        m_state.setError(errorText(std::current_exception()));
        return;
    }
    const std::optional<RelationResult> result = dialogs->askRelation(m_state.entities(), fieldsByEntity);
    if (!result) return;
    // The dialog answers with keys, which are resolved here against the page's entities; an
    // unknown key ends the operation without a write. The rows are returned as copies, so the
    // references taken from parent and child below don't depend on the page's list.
    const auto find = [&](const QString& key) -> std::optional<EntityRow> {
        for (const EntityRow& e : m_state.entities())
            if (e.entityKey == key) return e;
        return std::nullopt;
    };
    const std::optional<EntityRow> parent = find(result->parentKey);
    const std::optional<EntityRow> child = find(result->childKey);
    if (!parent || !child) return;
    // The foreign-key index is built inside the write: on a big child table
    // that takes seconds, shown as the page's busy state until the reload.
    const BuilderPageState::BusyScope busy(m_state);

    if (result->direction == RelationDirection::oneToOne) {
        const EntityRow& a = *parent;
        const EntityRow& b = *child;
        const QString& fa = result->foreignKey;
        const QString& fb = result->secondForeignKey;
        if (!m_state.runChange(*handle, [&](BuilderRepo& r) {
                const QList<FieldRow> fieldsA = readFields(r, a.entityKey);
                const QList<FieldRow> fieldsB = readFields(r, b.entityKey);
                const qint64 nextA = nextFormSortOrderForEntity(r, a.entityKey, fieldsA);
                const qint64 nextB = nextFormSortOrderForEntity(r, b.entityKey, fieldsB);
                // A field that already has the name is reused with its label and type untouched. A
                // new one is an int field labelled with the title of the entity on the other side.
                if (!hasField(fieldsA, fa))
                    r.createField(a.entityKey, a.tableName, fa, b.title, QStringLiteral("int"), nextA, false, false);
                if (!hasField(fieldsB, fb))
                    r.createField(b.entityKey, b.tableName, fb, a.title, QStringLiteral("int"), nextB, false, false);
                // Passing the id of an existing lookup makes saveLookup update that row, so a
                // reused field doesn't end up with a second lookup.
                BuilderLookupOptions lookupA;
                lookupA.id = lookupIdOf(r, a.entityKey, fa);
                BuilderLookupOptions lookupB;
                lookupB.id = lookupIdOf(r, b.entityKey, fb);
                // The lookups cross over: each side's field points to the other entity and shows
                // that entity's key field as its label.
                r.saveLookup(a.entityKey, fa, b.entityKey, b.keyField, lookupA);
                r.saveLookup(b.entityKey, fb, a.entityKey, a.keyField, lookupB);
                r.ensureForeignKeyIndex(a.tableName, fa);
                r.ensureForeignKeyIndex(b.tableName, fb);
            }))
            return;
        m_state.reload();
        return;
    }

    const EntityRow& p = *parent;
    const EntityRow& c = *child;
    const QString& fk = result->foreignKey;
    QList<FieldRow> childFields;
    try {
        childFields = readFields(repo, c.entityKey);
    } catch (...) {
        m_state.setError(errorText(std::current_exception()));
        return;
    }
    // Unlike the one-to-one path, an existing field is refused rather than reused. Checking before
    // runChange means nothing has been written when the error is shown.
    if (hasField(childFields, fk)) {
        m_state.setError(tr("Field %1 already exists in %2").arg(fk, c.title));
        return;
    }
    if (!m_state.runChange(*handle, [&](BuilderRepo& r) {
            const qint64 next = nextFormSortOrderForEntity(r, c.entityKey, childFields);
            r.createField(c.entityKey, c.tableName, fk, p.title, QStringLiteral("int"), next, false, false);
            r.saveLookup(c.entityKey, fk, p.entityKey, result->labelField);
            // The fields are read again because childFields predates createField; using it here
            // would leave the new foreign key out of the preset's columns.
            QStringList columns;
            for (const FieldRow& field : readFields(r, c.entityKey)) columns << field.name;
            // One past the highest order among the parent's collections, gaps left as they are:
            // orders 0, 1 and 5 give 6, and a parent without collections gives 0.
            qint64 sortOrder = 0;
            for (const SqlRow& row : r.listRelations(p.entityKey))
                sortOrder = std::max(sortOrder, RelationRow::fromRow(row).sortOrder + 1);
            r.saveRelation(p.entityKey, result->collectionName, c.entityKey, fk, fixedPreset(columns), sortOrder);
            r.ensureForeignKeyIndex(c.tableName, fk);
        }))
        return;
    m_state.reload();
}

void BuilderRelationOps::renameRelation(const RelationRow& relation) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!handle || !dialogs) return;
    const std::optional<QString> answer = dialogs->askRelationName(relation.name);
    if (!answer) return;
    const QString name = answer->trimmed();
    // Compared after trimming, so adding only spaces around the old name writes nothing and leaves
    // the metadata version alone.
    if (name.isEmpty() || name == relation.name) return;
    if (!m_state.runChange(*handle, [&](BuilderRepo& r) { r.updateRelationName(relation.id, name); })) return;
    m_state.selectEntity(relation.entityKey);
}

void BuilderRelationOps::editRelationDisplayFields(const RelationRow& relation) {
    const std::unique_ptr<BuilderRepoHandle> handle = m_state.repoHandle();
    const std::shared_ptr<BuilderFieldsDialogs> dialogs = m_state.m_env.fieldsDialogs;
    if (!handle || !dialogs) return;
    QList<FieldRow> fields;
    try {
        fields = readFields(handle->repo(), relation.childEntity);
    } catch (...) {
        m_state.setError(errorText(std::current_exception()));
        return;
    }
    // A cancelled dialog leaves the stored choice as it is, while an accepted empty choice clears
    // it to NULL, which RelationRow::fromRow reads back as an empty list.
    const std::optional<QStringList> chosen = dialogs->pickDisplayFields(fields, relation.displayFields);
    if (!chosen) return;
    const std::optional<QString> value = chosen->isEmpty() ? std::nullopt : std::optional<QString>(jsonList(*chosen));
    if (!m_state.runChange(*handle, [&](BuilderRepo& r) { r.updateRelationDisplayFields(value, relation.id); })) return;
    m_state.selectEntity(relation.entityKey);
}

}  // namespace builder

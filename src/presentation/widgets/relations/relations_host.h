#pragma once

#include "application/records/relation_rows_reader.h"
#include "data/repositories/view_preset.h"
#include "data/sqlite/sql_row.h"
#include "domain/meta/collection_relation_meta.h"
#include "domain/meta/meta_registry.h"
#include "presentation/widgets/relations/save_writes.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QMetaObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

// What the child-record sections of the open record need of the browser
// that hosts them: the registry, the open record as the sections follow it,
// the relation presets, the reads of the child rows and the actions a
// section starts. Every read and write goes through here.
class RelationsHost {
public:
    // The open record as one state of the browser shows it.
    struct RecordView {
        std::optional<SqlValue> selectedId;
        std::optional<SqlRow> detailRecord;
        int relationsRefresh = 0;
        std::shared_ptr<const SaveWrites> lastSaveWrites;
    };

    virtual ~RelationsHost() = default;

    // The registry in force, and the snapshot of it.
    virtual const MetaRegistry& registry() const = 0;
    virtual std::shared_ptr<const MetaRegistry> registrySnapshot() const = 0;

    // The open record now, and every later state of it, delivered in order
    // to `slot` while `receiver` lives.
    virtual RecordView recordView() const = 0;
    virtual QMetaObject::Connection followRecordView(QObject* receiver,
                                                     std::function<void(const RecordView&)> slot) = 0;
    // Whether the two ids name one record (the number 7 and the text 7 do).
    virtual bool sameRecord(const SqlValue& a, const SqlValue& b) const = 0;

    // The relation's preset stored under `scopeKey`, made from `columns`
    // and `totals` when there is none; storing a changed one; dropping the
    // scope's presets. Failures of the preset store reach the caller.
    virtual ViewPreset scopedPreset(const QString& scopeKey, const EntityMeta& child, const QStringList& columns,
                                    const QStringList& totals) = 0;
    virtual ViewPreset storePreset(const ViewPreset& preset) = 0;
    virtual void resetScopedPreset(const QString& scopeKey) = 0;
    // The preset as the grid shows it: columns and rules of unknown fields
    // left out.
    virtual ViewPreset presetForGrid(const EntityMeta& meta, const ViewPreset& preset) const = 0;

    // The reads of a grid, on the read connection when there is one.
    virtual QCoro::Task<RelationRowsReader::Result> readRelationRows(RelationRowsReader::Request request) = 0;
    virtual QCoro::Task<RelationRowsReader::Changes> readRelationChanges(RelationRowsReader::Request request,
                                                                         QSet<qint64> childKeys,
                                                                         QHash<QString, QSet<qint64>> labelKeys) = 0;

    // What a section starts.
    virtual QCoro::Task<> openRelated(QString key, SqlValue id) = 0;
    virtual QCoro::Task<> runFormAction(QString actionId) = 0;
    virtual QCoro::Task<> createRelatedRecord(QString childEntityKey, QString foreignKeyField, SqlValue parentId) = 0;
    virtual QCoro::Task<> attachExistingChild(CollectionRelationMeta relation, SqlValue parentKey,
                                              QWidget* dialogParent) = 0;
    virtual void bumpRelationsRefresh() = 0;
    // A short message to the user.
    virtual void toast(const QString& text) const = 0;
    virtual QString saveRecordFirstText() const = 0;
};

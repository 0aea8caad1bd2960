#pragma once

#include "application/records/record_rows.h"
#include "application/relations/relation_refresh_plan.h"
#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/relations/relations_host.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QWidget>

#include <memory>
#include <optional>

class EntityGrid;
class QLabel;
class QProgressBar;

// The child records of one relation of the open record: the browser's record
// grid (220 px high, scrolling handed to the form at its ends) under the
// relation's own preset, stored under the relation's scope key.
//
// A load gets (or makes) the preset on the main connection and reads the
// rows and their labels on the read connection; only the newest load shows
// its rows, and a failure shows its text (in place of the progress bar, or
// under the rows kept).
//
// The grid follows the browser: a raised `relationsRefresh` whose save
// reported what it wrote reads only what that save touched (nothing, the
// written child rows, the labels of written target records); any other
// raise, a new parent value or a raise of the section's own counter reads
// everything again.
class RelationGrid : public QWidget {
    Q_OBJECT
public:
    RelationGrid(RelationsHost& host, QString parentEntityKey, CollectionRelationMeta relation, SqlValue parentKey,
                 QWidget* parent = nullptr);
    ~RelationGrid() override;

    const QString& scopeKey() const { return m_scopeKey; }
    const CollectionRelationMeta& relation() const { return m_relation; }
    const std::optional<ViewPreset>& preset() const { return m_preset; }
    const RecordRows& rows() const;
    EntityGrid* grid() const { return m_grid; }
    QProgressBar* progressBar() const { return m_progress; }
    QLabel* errorLabel() const { return m_error; }
    // The number of loads started; the newest is the only one that applies.
    int loadSequence() const { return m_sequence; }
    // Loads finished (applied or dropped), and full loads that read the
    // child table.
    int finishedLoads() const { return m_finished; }

    // The section's own counter rose: everything is read again.
    void bumpLocalRefresh();
    // Reads everything again.
    void reload();
    // A view change of the grid (widths, sort, filters): the preset is
    // stored, shown and the rows are read again.
    void changePreset(const ViewPreset& preset);

signals:
    // A load or a refresh finished (applied or dropped).
    void loadFinished();

private:
    void followState(const RelationsHost::RecordView& state);
    std::optional<SqlValue> parentValue(const RelationsHost::RecordView& state) const;
    QCoro::Task<> load();
    QCoro::Task<> applyPlan(RelationRefreshPlan plan);
    void showError(const QString& text);
    const EntityMeta* childMeta() const;

    RelationsHost& m_controller;
    QString m_parentEntityKey;
    CollectionRelationMeta m_relation;
    SqlValue m_parentKey;
    QString m_scopeKey;
    std::optional<ViewPreset> m_preset;
    int m_sequence = 0;
    int m_finished = 0;
    int m_localRefresh = 0;
    int m_seenRelationsRefresh = 0;
    std::optional<SqlValue> m_seenParentValue;
    // The last full load succeeded, so a change can be applied to its rows.
    bool m_rowsCurrent = false;
    QSet<QString> m_checkedKeys;
    QSet<QString> m_rowidKeyed;
    EntityGrid* m_grid = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_error = nullptr;
};

#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QDialog>
#include <QSet>
#include <QStringList>

#include <optional>

class QListWidget;
class QPushButton;

// The column editor of a relation grid ("Columns"): the candidate columns in
// a reorderable list with check boxes (the preset's columns first, then the
// child's fields in field order, the key column only when the preset has
// it). Save closes with the preset carrying the ticked columns in list
// order; Reset closes with a reset request; Cancel with nothing.
class RelationPresetEditorDialog : public QDialog {
    Q_OBJECT
public:
    struct Result {
        // The edited preset, or none for a reset request.
        std::optional<ViewPreset> preset;
    };

    RelationPresetEditorDialog(EntityMeta child, ViewPreset preset, QWidget* parent = nullptr);

    const QStringList& fieldOrder() const { return m_fieldOrder; }
    const QSet<QString>& visible() const { return m_visible; }
    const std::optional<Result>& result() const { return m_result; }
    QListWidget* list() const { return m_list; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* saveButton() const { return m_save; }

    // The columns Save keeps: the ticked entries in list order; when none of
    // them is other than the key column, a fallback column first (the key
    // column when the child has a field of that name, else its key field).
    static QStringList savedColumns(const EntityMeta& child, const QStringList& order, const QSet<QString>& visible);
    // The candidate columns, in display order.
    static QStringList candidateColumns(const EntityMeta& child, const ViewPreset& preset);

    // Moves an entry from one place of the list to another.
    void moveColumn(int from, int to);
    void setTicked(const QString& column, bool ticked);
    void save();
    void reset();

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void fillList();
    void readListOrder();

    EntityMeta m_child;
    ViewPreset m_preset;
    QStringList m_fieldOrder;
    QSet<QString> m_visible;
    std::optional<Result> m_result;
    QListWidget* m_list = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

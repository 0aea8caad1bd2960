#pragma once

#include "data/repositories/view_preset.h"
#include "domain/meta/entity_meta.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// What the preset editor returns: the trimmed, non-empty name and the
// ticked fields in list order (at least one).
struct PresetDraft {
    QString name;
    QStringList columns;
    bool operator==(const PresetDraft&) const = default;
};

// Names a preset and chooses its columns: the name input, then every field
// of the entity as a check row (the source preset's columns first, ticked,
// in their order; every other field after, hidden ones included), reordered
// by dragging; Cancel and Save. Stores nothing. A source column that names
// no field of the entity is not offered.
class PresetEditorDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 520;
    static constexpr int kNameRole = Qt::UserRole + 1;

    PresetEditorDialog(EntityMeta entity, ViewPreset source, bool isNew, QWidget* parent = nullptr);

    const std::optional<PresetDraft>& draft() const { return m_draft; }

    QLineEdit* nameInput() const { return m_name; }
    QListWidget* fieldList() const { return m_list; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The field names in list order.
    QStringList fieldOrder() const;
    void setTicked(const QString& field, bool ticked);
    // Moves a row as a drop does: it takes the target position, the others
    // keep their relative order.
    void moveRow(int from, int to);

    // Opens the editor and waits: the draft, or none when cancelled.
    static QCoro::Task<std::optional<PresetDraft>> edit(QWidget* parent, EntityMeta entity, ViewPreset source,
                                                        bool isNew);

protected:
    void changeEvent(QEvent* event) override;

private:
    void _save();
    void applyNewName();

    EntityMeta m_entity;
    ViewPreset m_source;
    bool m_isNew;
    std::optional<PresetDraft> m_draft;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_save = nullptr;
};

#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/record_form/dynamic_form_items.h"
#include "presentation/widgets/record_form/form_edit_controller.h"
#include "presentation/widgets/record_form/record_form_host.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class FieldEditor;
class FormFlowLayout;
class QButtonGroup;
class QPushButton;
class QVBoxLayout;

// The record form of the browser's detail panel: one record (saved, or a
// draft) of one entity, built from the entity's metadata: its fields, form
// buttons, tabs, dividers and placed collections in one stored order, each
// field with its editor, each field saved on its own through the host.
//
// Widgets are built when the entity's metadata changes; another record of
// the same entity only refills the editors. Per-field state (editors,
// reveal flags) lives in maps keyed by `fieldScope`, kept
// across records and dropped on an entity change.
//
// Saving follows the rules of its FormEditController (typing kept outside
// the editors, the 400 ms save, the commit hook, reloads): the form hands
// it every keystroke, Enter, Escape and focus loss, and shows what it
// decides. Switches, pickers, "Now" and "Clear" save at once. Text that does
// not read as the field's type is never saved: the editor keeps it, says
// why under the field while focused, until it reads or Escape reverts it.
// Failing saves show their message in a logged snack bar.
class DynamicForm : public QWidget {
    Q_OBJECT
public:
    // Builds the child-record section of a collection placed in the form,
    // for the selected record; null shows nothing.
    using RelationSectionFactory = std::function<QWidget*(const EntityMeta& parent, const CollectionRelationMeta&,
                                                          const SqlValue& parentId, int relationsRefresh)>;

    explicit DynamicForm(RecordFormHost& host, QWidget* parent = nullptr);
    ~DynamicForm() override;

    // New inputs: the build steps run in order (entity change, record change,
    // formRefresh, read-only turned on).
    void setInputs(DynamicFormInputs inputs);
    // The record is no longer shown (the form closed): typing that could not
    // be saved is kept for it and offered back when it is shown again.
    void closeRecord() { m_edits->closeRecord(); }
    // Another host: the commit hook moves from the old one to the new one.
    void setHost(RecordFormHost& host);
    void setRelationSectionFactory(RelationSectionFactory factory);

    const DynamicFormInputs& inputs() const { return m_edits->inputs(); }
    // The saving rules the form drives.
    FormEditController& edits() const { return *m_edits; }
    int selectedTab() const { return m_selectedTab; }
    void selectTab(int index);
    QStringList sectionTitles() const;
    // The chip buttons of the tabs (none with a single section).
    QList<QPushButton*> tabChips() const;
    FieldEditor* editorFor(const QString& fieldName) const;
    // The widget of a form button, a separate field action button, or a
    // placed collection's slot.
    QPushButton* formButton(const QString& actionId) const;
    QPushButton* separateActionButton(const QString& fieldName, const QString& actionId) const;
    QWidget* relationSlot(qint64 relationId) const;
    // The editors and form buttons in keyboard order.
    QList<QWidget*> focusChain() const;

    // The commit hook (FormEditController::commitDirtyFields).
    QCoro::Task<> commitDirtyFields() { return m_edits->commitDirtyFields(); }
    // Commits the fields whose editor has the keyboard focus.
    void commitFocusedFields();

    QString fieldScope(const QString& fieldName) const { return m_edits->fieldScope(fieldName); }
    bool hasPendingSave(const QString& fieldName) const { return m_edits->hasPendingSave(fieldName); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Layout and editors.
    void build();
    void clearBuilt();
    void buildFieldItem(const FieldMeta& field, FormFlowLayout* flow);
    FieldEditor* _buildField(const FieldMeta& field, bool inlineActions);
    void wireTextEditor(FieldEditor* editor);
    void applyReadOnly();
    void applyFocusOrder();
    void updateRelationSlots();
    void showSelectedSection();
    void retranslate();

    // Saving.
    bool formReadOnly() const { return m_edits->readOnly(); }
    void wireEdits();
    void onEnter(FieldEditor* editor);
    void _commitFieldFromController(const QString& fieldName);
    void _syncControllers(bool forceFocused);
    void refillEditor(FieldEditor* editor, bool forceFocused);
    void _clearTextFieldInteraction(const QString& scope);
    void dropForeignEditors(const QString& entityKey);
    void showRefusal(const QString& fieldName, std::optional<FormEditController::Refusal> refusal);
    void reportFailure(const QString& message);
    bool someEditorFocused() const;

    // Text menu.
    void onPointerPressed(FieldEditor* editor, Qt::MouseButton button);
    void _buildTextContextMenu(FieldEditor* editor, const QPoint& globalPos);
    void copyAll(FieldEditor* editor);
    // Links and mail.
    void openLink(FieldEditor* editor);
    void writeMail(FieldEditor* editor);

    FormEditController* m_edits;
    RelationSectionFactory m_relationFactory;
    bool m_built = false;
    int m_selectedTab = 0;

    QVBoxLayout* m_root;
    QWidget* m_chipsRow = nullptr;
    QButtonGroup* m_chips = nullptr;
    QList<QWidget*> m_sections;
    QList<FormTabSection> m_sectionItems;
    QHash<QString, FieldEditor*> m_editors;  // by scope
    QHash<QString, QPushButton*> m_formButtons;
    QList<QPushButton*> m_separateActions;
    QHash<qint64, QWidget*> m_relationSlots;
    QHash<qint64, QPointer<QWidget>> m_relationSections;
    std::optional<QPair<SqlValue, int>> m_relationKey;

    QHash<QString, bool> m_revealed;  // by scope
    QString m_pendingSelectAllScope;
    QString m_lastClickedScope;
};

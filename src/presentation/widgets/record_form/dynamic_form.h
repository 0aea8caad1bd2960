#pragma once

#include "data/sqlite/sql_row.h"
#include "domain/meta/entity_meta.h"
#include "presentation/widgets/record_form/dynamic_form_items.h"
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
class QTimer;
class QVBoxLayout;

// What the detail panel hands the record form on every change.
struct DynamicFormInputs {
    EntityMeta meta;
    // The record's values by column; a draft has no (or a null) primary key.
    SqlRow record;
    // The browser's formRefresh counter: a change reloads unfocused editors.
    int formRefresh = 0;
    // The whole form read-only (the record is being edited elsewhere).
    bool readOnly = false;
};

// The record form of the browser's detail panel: one record (saved, or a
// draft) of one entity, built from the entity's metadata: its fields, form
// buttons, tabs, dividers and placed collections in one stored order, each
// field with its editor, each field saved on its own through the host.
//
// Widgets are built when the entity's metadata changes; another record of
// the same entity only refills the editors. Per-field state (editors,
// reveal flags, pending saves) lives in maps keyed by `_fieldScope`, kept
// across records and dropped on an entity change.
//
// Saving: a keystroke calls the host's beginTextEdit and (re)starts the
// field's 400 ms timer; the timer, Enter, focus loss, a tap on an empty part
// of the form and the host's commit hook save the typed text. Switches,
// pickers, "Now" and "Clear" save at once. Text that does not read as the
// field's type (a number, a date on Enter) is never saved: the editor keeps
// it, marked invalid, until it reads or the record reloads. Failing saves
// show their message in a logged snack bar.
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
    // Another host: the commit hook moves from the old one to the new one.
    void setHost(RecordFormHost& host);
    void setRelationSectionFactory(RelationSectionFactory factory);

    const DynamicFormInputs& inputs() const { return m_inputs; }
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

    // The commit hook: cancels every pending save, then saves one by one
    // every field whose text differs from its stored value. A failing field
    // is reported and the others are still saved.
    QCoro::Task<> _commitDirtyFields();
    // Commits the fields whose editor has the keyboard focus.
    void _commitFocusedFields();

    QString _fieldScope(const QString& fieldName) const;
    QString _recordKey() const;
    QString _displayTextForField(const FieldMeta& field, const SqlValue& value) const;
    bool hasPendingSave(const QString& fieldName) const;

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
    const FieldMeta* fieldByName(const QString& name) const;
    bool formReadOnly() const { return m_inputs.readOnly; }
    std::optional<SqlValue> currentRecordId() const;
    std::optional<SqlValue> readTypedValue(FieldEditor* editor, bool enterOnDateTime);
    void _scheduleFieldPatch(const QString& fieldName);
    void _cancelFieldDebounce(const QString& fieldName);
    void cancelAllPendingSaves();
    void _patch(const QString& fieldName, const SqlValue& value,
                std::optional<SqlValue> expectedSelectedId = std::nullopt);
    void onEnter(FieldEditor* editor);
    void _commitFieldFromController(const QString& fieldName);
    QCoro::Task<> _commitFieldValue(FieldMeta field);
    bool _fieldValueChanged(FieldEditor* editor) const;
    void _syncControllers(bool forceFocused);
    void refillEditor(FieldEditor* editor, bool forceFocused);
    void _clearTextFieldInteraction(const QString& scope);
    void dropForeignState(const QString& entityKey);
    void reportFailure(const QString& message);
    // Awaits a host call that nothing else waits for; its failure is shown.
    static QCoro::Task<> awaitReported(QPointer<DynamicForm> form, QCoro::Task<> task);
    static QCoro::Task<> commitHook(QPointer<DynamicForm> form);
    void installCommitHook();
    bool someEditorFocused() const;

    // Text menu.
    void onPointerPressed(FieldEditor* editor, Qt::MouseButton button);
    void _buildTextContextMenu(FieldEditor* editor, const QPoint& globalPos);
    void copyAll(FieldEditor* editor);
    // Links and mail.
    void openLink(FieldEditor* editor);
    void writeMail(FieldEditor* editor);

    RecordFormHost* m_host;
    DynamicFormInputs m_inputs;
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

    QHash<QString, bool> m_revealed;           // by scope
    QHash<QString, QTimer*> m_pendingSaves;    // by scope
    QString m_lastEntityKey;
    std::optional<QString> m_lastRecordKey;
    std::optional<int> m_lastFormRefresh;
    bool m_lastReadOnly = false;
    QString m_pendingSelectAllScope;
    QString m_lastClickedScope;
    // The locale tag the editors' texts are shown in.
    QString m_localeTag;
};

// The saving half of DynamicForm: it hands the editors' events to its
// FormEditController and shows what the controller decides.
#include "presentation/widgets/record_form/dynamic_form.h"

#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/lookup_field/lookup_field.h"
#include "presentation/widgets/record_form/field_editor.h"

#include <QTimer>

bool DynamicForm::someEditorFocused() const {
    for (FieldEditor* editor : m_editors)
        if (editor->hasFocusInside()) return true;
    return false;
}

void DynamicForm::wireEdits() {
    connect(m_edits, &FormEditController::textReplaced, this, [this](const QString& name, const QString& text) {
        // The form finds the editor by name at each signal, so a rebuild needs no rewiring. An
        // editor that already shows the text is not rewritten.
        if (FieldEditor* editor = editorFor(name); editor && editor->text() != text) editor->replaceText(text);
    });
    connect(m_edits, &FormEditController::refusalChanged, this, &DynamicForm::showRefusal);
    connect(m_edits, &FormEditController::typingSaved, this, [this](const QString& name) {
        // Passes false so that the end of a save does not by itself force new text into an editor
        // the user is in.
        if (FieldEditor* editor = editorFor(name)) refillEditor(editor, false);
    });
    connect(m_edits, &FormEditController::failed, this, &DynamicForm::reportFailure);
}

// Compares with the old inputs, hands the new ones to the controller, rebuilds if needed and only
// then refills the editors, since a rebuild replaces them.
void DynamicForm::setInputs(DynamicFormInputs inputs) {
    // Both comparisons must come before the controller's setInputs, after which its inputs are
    // already the new ones. The whole metadata is compared, so a changed field of the same entity
    // rebuilds the form but keeps the selected tab.
    const bool metaChanged = !m_built || !(inputs.meta == m_edits->inputs().meta);
    const bool readOnlyChanged = inputs.readOnly != m_edits->inputs().readOnly;
    // Focus is read now, while the old editors still exist. The argument is moved from here on;
    // later steps read m_edits->inputs().
    const FormEditController::Sync sync = m_edits->setInputs(std::move(inputs), someEditorFocused());
    if (sync.entityChanged) {
        dropForeignEditors(m_edits->inputs().meta.entityKey);
        // A new entity starts on its first tab.
        m_selectedTab = 0;
    }
    if (metaChanged) build();
    if (sync.recordChanged) {
        m_pendingSelectAllScope.clear();
        m_lastClickedScope.clear();
    }
    if (readOnlyChanged && !metaChanged) applyReadOnly();
    // Unfocused editors without unsaved typing always show the stored value.
    _syncControllers(sync.forceFocused);
    updateRelationSlots();
}

void DynamicForm::setHost(RecordFormHost& host) { m_edits->setHost(host); }

void DynamicForm::dropForeignEditors(const QString& entityKey) {
    // The separator is part of the prefix, so that for an entity "order" the scopes of
    // "order_line" do not count as its own.
    const QString prefix = QString(entityKey + QStringLiteral("::"));
    // erase returns the next iterator, so the loop advances only past entries it keeps.
    for (auto it = m_revealed.begin(); it != m_revealed.end();)
        it = it.key().startsWith(prefix) ? std::next(it) : m_revealed.erase(it);
    if (!m_pendingSelectAllScope.startsWith(prefix)) m_pendingSelectAllScope.clear();
    if (!m_lastClickedScope.startsWith(prefix)) m_lastClickedScope.clear();
}

// Picks the text by priority: unsaved typing for this record, then whatever the controller says to
// keep, then the stored value.
void DynamicForm::refillEditor(FieldEditor* editor, bool forceFocused) {
    const DynamicFormInputs& inputs = m_edits->inputs();
    const FieldMeta& field = editor->field();
    const SqlValue& value = inputs.record.value(field.name);
    if (auto* lookup = qobject_cast<LookupField*>(editor)) lookup->setRecord(inputs.meta, inputs.record);
    editor->showStoredValue(value);
    // Editors without text are done here: they hold no typing that needs protecting.
    if (!editor->hasTextEditor()) return;
    if (m_edits->hasUnsavedText(field.name)) {
        // Typing kept for this record (another record shown meanwhile).
        const QString typed = m_edits->textFor(field);
        if (editor->text() != typed) editor->replaceText(typed);
        // Returns before clearInvalid, so refused typing keeps its mark and reason.
        return;
    }
    if (m_edits->keepsText(field.name, editor->hasFocusInside(), forceFocused)) return;
    // From here on the stored value wins, so the controller drops its typed text together with the
    // editor's; otherwise the two would disagree.
    m_edits->forgetText(field.name);
    const QString shown = m_edits->displayTextForField(field, value);
    if (editor->text() != shown) editor->replaceText(shown);
    editor->clearInvalid();
}

void DynamicForm::_syncControllers(bool forceFocused) {
    for (FieldEditor* editor : std::as_const(m_editors)) refillEditor(editor, forceFocused);
}

// A refusal for a field that has no editor now is ignored. Every refusal other than notADate reads
// as "Not a number".
void DynamicForm::showRefusal(const QString& fieldName, std::optional<FormEditController::Refusal> refusal) {
    FieldEditor* editor = editorFor(fieldName);
    if (!editor) return;
    if (!refusal)
        editor->clearInvalid();
    else
        editor->markInvalid(*refusal == FormEditController::Refusal::notADate ? tr("Not a date") : tr("Not a number"));
}

void DynamicForm::reportFailure(const QString& message) { showLoggedSnackBar(this, SnackBar(message)); }

// The lambdas hold the editor as a plain pointer: the editor is also the sender, so the
// connections end with it.
void DynamicForm::wireTextEditor(FieldEditor* editor) {
    const QString name = editor->field().name;
    const QString scope = editor->scope();
    connect(editor, &FieldEditor::edited, this, [this, editor, name] { m_edits->typed(name, editor->text()); });
    connect(editor, &FieldEditor::enterPressed, this, [this, editor] { onEnter(editor); });
    // Escape drops the typing and leaves the field.
    connect(editor, &FieldEditor::escapePressed, this, [this, editor, name] {
        // The revert must come first: losing the focus commits the field, and typing still present
        // then would be saved.
        m_edits->revert(name);
        editor->removeFocus();
    });
    connect(editor, &FieldEditor::focusLost, this, [this, name, scope] {
        // Clearing the click marks makes the next right click in this editor select its text
        // again.
        _clearTextFieldInteraction(scope);
        _commitFieldFromController(name);
    });
    connect(editor, &FieldEditor::pointerPressed, this,
            [this, editor](Qt::MouseButton button) { onPointerPressed(editor, button); });
    connect(editor, &FieldEditor::menuRequested, this,
            [this, editor](const QPoint& pos) { _buildTextContextMenu(editor, pos); });
}

void DynamicForm::onEnter(FieldEditor* editor) {
    // The text is handed over before the focus goes, because removing the focus emits focusLost
    // and so runs the ordinary commit as well.
    m_edits->enter(editor->field().name, editor->text());
    editor->removeFocus();
}

// Looks the name up in the current metadata, so a late call for a field the entity does not have
// does nothing.
void DynamicForm::_commitFieldFromController(const QString& fieldName) {
    const DynamicFormInputs& inputs = m_edits->inputs();
    for (const FieldMeta& field : inputs.meta.fields) {
        if (field.name != fieldName) continue;
        // Checks the field's own read-only flag only; the read-only state of the form is not
        // looked at here.
        if (!field.isReadonly) startReported(this, m_edits->commitFieldValue(field));
        return;
    }
}

void DynamicForm::commitFocusedFields() {
    // Names are collected before the first commit, so that a commit that leads to a rebuild cannot
    // change m_editors during the loop.
    QStringList focused;
    for (FieldEditor* editor : std::as_const(m_editors))
        if (editor->hasFocusInside()) focused << editor->field().name;
    for (const QString& name : focused) _commitFieldFromController(name);
}

// Clears only marks of this scope: when the user clicks from one editor into another, marks
// already set for the new one survive the old one's loss of focus.
void DynamicForm::_clearTextFieldInteraction(const QString& scope) {
    if (m_pendingSelectAllScope == scope) m_pendingSelectAllScope.clear();
    if (m_lastClickedScope == scope) m_lastClickedScope.clear();
}

// The saving half of DynamicForm: per-field state, reading typed text,
// the saving paths, reloading editors and the commit hook.
#include "presentation/widgets/record_form/dynamic_form.h"

#include "core/errors/app_exception.h"
#include "core/utils/date_helpers.h"
#include "presentation/utils/display_date.h"
#include "presentation/utils/display_format.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/lookup_field/lookup_field.h"
#include "presentation/widgets/record_form/field_editor.h"
#include "presentation/widgets/record_form/form_value_rules.h"

#include <QLocale>
#include <QTimer>

namespace {

constexpr int kSaveDelayMs = 400;

bool isDateType(FieldType type) {
    return type == FieldType::Date || type == FieldType::Datetime || type == FieldType::DatetimeTz;
}

}  // namespace

QString DynamicForm::_fieldScope(const QString& fieldName) const {
    return m_inputs.meta.entityKey + QStringLiteral("::") + fieldName;
}

QString DynamicForm::_recordKey() const {
    const SqlValue& id = m_inputs.record.value(m_inputs.meta.primaryKey);
    return m_inputs.meta.entityKey + QStringLiteral("::") + (id.isNull() ? QStringLiteral("null") : id.toText());
}

std::optional<SqlValue> DynamicForm::currentRecordId() const {
    const SqlValue& id = m_inputs.record.value(m_inputs.meta.primaryKey);
    if (id.isNull()) return std::nullopt;
    return id;
}

const FieldMeta* DynamicForm::fieldByName(const QString& name) const {
    for (const FieldMeta& field : m_inputs.meta.fields)
        if (field.name == name) return &field;
    return nullptr;
}

bool DynamicForm::hasPendingSave(const QString& fieldName) const {
    return m_pendingSaves.contains(_fieldScope(fieldName));
}

bool DynamicForm::someEditorFocused() const {
    for (FieldEditor* editor : m_editors)
        if (editor->hasFocusInside()) return true;
    return false;
}

void DynamicForm::setInputs(DynamicFormInputs inputs) {
    const bool entityChanged = inputs.meta.entityKey != m_lastEntityKey;
    const bool metaChanged = !m_built || !(inputs.meta == m_inputs.meta);
    m_inputs = std::move(inputs);
    m_localeTag = QLocale().name();
    if (entityChanged) {
        dropForeignState(m_inputs.meta.entityKey);
        m_lastEntityKey = m_inputs.meta.entityKey;
        m_lastRecordKey.reset();
        m_lastFormRefresh.reset();
    }
    if (metaChanged) build();

    bool synced = false;
    const QString recordKey = _recordKey();
    if (m_lastRecordKey != recordKey) {
        // A draft that gets its id while the user types keeps the typing.
        const bool keepFocused =
            m_lastRecordKey == QString(m_inputs.meta.entityKey + QStringLiteral("::null")) && someEditorFocused();
        if (!keepFocused) {
            m_pendingSelectAllScope.clear();
            m_lastClickedScope.clear();
        }
        m_lastRecordKey = recordKey;
        cancelAllPendingSaves();
        _syncControllers(!keepFocused);
        synced = true;
    }
    if (m_lastFormRefresh != m_inputs.formRefresh) {
        m_lastFormRefresh = m_inputs.formRefresh;
        _syncControllers(false);
        synced = true;
    }
    const bool readOnlyChanged = m_inputs.readOnly != m_lastReadOnly;
    if (m_inputs.readOnly && !m_lastReadOnly) {
        // Edited on another device: unsaved typing is discarded.
        cancelAllPendingSaves();
        _syncControllers(true);
        synced = true;
    }
    m_lastReadOnly = m_inputs.readOnly;
    if (readOnlyChanged && !metaChanged) applyReadOnly();
    // Unfocused editors always show the stored value.
    if (!synced) _syncControllers(false);
    updateRelationSlots();
}

void DynamicForm::dropForeignState(const QString& entityKey) {
    const QString prefix = QString(entityKey + QStringLiteral("::"));
    for (auto it = m_pendingSaves.begin(); it != m_pendingSaves.end();) {
        if (it.key().startsWith(prefix)) {
            ++it;
            continue;
        }
        delete it.value();
        it = m_pendingSaves.erase(it);
    }
    for (auto it = m_revealed.begin(); it != m_revealed.end();)
        it = it.key().startsWith(prefix) ? std::next(it) : m_revealed.erase(it);
    if (!m_pendingSelectAllScope.startsWith(prefix)) m_pendingSelectAllScope.clear();
    if (!m_lastClickedScope.startsWith(prefix)) m_lastClickedScope.clear();
}

QString DynamicForm::_displayTextForField(const FieldMeta& field, const SqlValue& value) const {
    if (value.isNull()) return {};
    const DisplayDateContext context = DisplayDateContext::current();
    switch (field.type) {
    case FieldType::Date: {
        const auto date = dateFromValue(value.toVariant());
        return date ? formatDateForDisplay(context, *date) : QString();
    }
    case FieldType::Datetime: {
        const auto date = dateFromValue(value.toVariant());
        return date ? formatDateTimeForDisplay(context, *date) : QString();
    }
    case FieldType::DatetimeTz:
        return formatDateTimeTzForDisplay(context, value.toVariant());
    default:
        break;
    }
    const QString format = FormValueRules::formatOf(field);
    if (format.isEmpty() || format == QLatin1String("pass")) return value.toText();
    return formatDisplayValue(format, value.toVariant(), m_localeTag);
}

bool DynamicForm::_fieldValueChanged(FieldEditor* editor) const {
    if (!editor || !editor->hasTextEditor()) return false;
    return editor->text() != _displayTextForField(editor->field(), m_inputs.record.value(editor->field().name));
}

void DynamicForm::refillEditor(FieldEditor* editor, bool forceFocused) {
    const SqlValue& value = m_inputs.record.value(editor->field().name);
    if (auto* lookup = qobject_cast<LookupField*>(editor)) lookup->setRecord(m_inputs.meta, m_inputs.record);
    editor->showStoredValue(value);
    if (!editor->hasTextEditor() || (!forceFocused && editor->hasFocusInside())) return;
    const QString shown = _displayTextForField(editor->field(), value);
    if (editor->text() != shown) editor->replaceText(shown);
    editor->clearInvalid();
}

void DynamicForm::_syncControllers(bool forceFocused) {
    for (FieldEditor* editor : std::as_const(m_editors)) refillEditor(editor, forceFocused);
}

std::optional<SqlValue> DynamicForm::readTypedValue(FieldEditor* editor, bool enterOnDateTime) {
    const FieldMeta& field = editor->field();
    const QString text = editor->text();
    if (isDateType(field.type)) {
        if (text.trimmed().isEmpty()) return SqlValue();
        const DisplayDateContext context = DisplayDateContext::current();
        std::optional<SqlValue> value;
        if (field.type == FieldType::Date) {
            if (const auto date = parseDateFromDisplay(context, text)) value = SqlValue(formatStorageDate(*date));
        } else if (field.type == FieldType::Datetime) {
            if (const auto date = parseDateTimeFromDisplay(context, text)) value = SqlValue(formatStorageDateTime(*date));
        } else if (const auto storage = parseDateTimeTzFromDisplay(context, text)) {
            value = SqlValue(*storage);
        }
        if (value) {
            editor->clearInvalid();
        } else if (enterOnDateTime) {
            editor->markInvalid(tr("Not a date"));
        }
        return value;
    }
    const std::optional<SqlValue> value = FormValueRules::_coerce(field, text, m_localeTag);
    if (value)
        editor->clearInvalid();
    else
        editor->markInvalid(tr("Not a number"));
    return value;
}

void DynamicForm::_scheduleFieldPatch(const QString& fieldName) {
    m_host->beginTextEdit();
    _cancelFieldDebounce(fieldName);
    const QString scope = _fieldScope(fieldName);
    const std::optional<SqlValue> expected = currentRecordId();
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(kSaveDelayMs);
    connect(timer, &QTimer::timeout, this, [this, scope, fieldName, expected, timer] {
        m_pendingSaves.remove(scope);
        timer->deleteLater();
        FieldEditor* editor = m_editors.value(scope);
        if (!editor) return;
        if (const std::optional<SqlValue> value = readTypedValue(editor, false)) _patch(fieldName, *value, expected);
    });
    m_pendingSaves.insert(scope, timer);
    timer->start();
}

void DynamicForm::_cancelFieldDebounce(const QString& fieldName) {
    if (QTimer* timer = m_pendingSaves.take(_fieldScope(fieldName))) delete timer;
}

void DynamicForm::cancelAllPendingSaves() {
    qDeleteAll(m_pendingSaves);
    m_pendingSaves.clear();
}

void DynamicForm::_patch(const QString& fieldName, const SqlValue& value, std::optional<SqlValue> expectedSelectedId) {
    if (formReadOnly()) return;
    if (!expectedSelectedId) expectedSelectedId = currentRecordId();
    awaitReported(this, m_host->patchDetailField(fieldName, value, expectedSelectedId));
}

QCoro::Task<> DynamicForm::awaitReported(QPointer<DynamicForm> form, QCoro::Task<> task) {
    QString failure;
    try {
        co_await std::move(task);
    } catch (const AppException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!failure.isEmpty() && form) form->reportFailure(failure);
}

void DynamicForm::reportFailure(const QString& message) { showLoggedSnackBar(this, SnackBar(message)); }

void DynamicForm::wireTextEditor(FieldEditor* editor) {
    const QString name = editor->field().name;
    const QString scope = editor->scope();
    connect(editor, &FieldEditor::edited, this, [this, name] { _scheduleFieldPatch(name); });
    connect(editor, &FieldEditor::enterPressed, this, [this, editor] { onEnter(editor); });
    connect(editor, &FieldEditor::focusLost, this, [this, name, scope] {
        _clearTextFieldInteraction(scope);
        _commitFieldFromController(name);
    });
    connect(editor, &FieldEditor::pointerPressed, this,
            [this, editor](Qt::MouseButton button) { onPointerPressed(editor, button); });
    connect(editor, &FieldEditor::menuRequested, this,
            [this, editor](const QPoint& pos) { _buildTextContextMenu(editor, pos); });
}

void DynamicForm::onEnter(FieldEditor* editor) {
    const FieldMeta field = editor->field();
    _cancelFieldDebounce(field.name);
    if (_fieldValueChanged(editor)) {
        if (!isDateType(field.type) && FormValueRules::formatOf(field) == QLatin1String("link")) {
            const auto link = FormValueRules::_normalizeLink(editor->text());
            if (link && *link != editor->text().trimmed()) editor->replaceText(*link);
        }
        if (const std::optional<SqlValue> value = readTypedValue(editor, isDateType(field.type)))
            _patch(field.name, *value);
    }
    editor->removeFocus();
}

void DynamicForm::_commitFieldFromController(const QString& fieldName) {
    const FieldMeta* field = fieldByName(fieldName);
    if (!field || field->isReadonly) return;
    awaitReported(this, _commitFieldValue(*field));
}

void DynamicForm::_commitFocusedFields() {
    QStringList focused;
    for (FieldEditor* editor : std::as_const(m_editors))
        if (editor->hasFocusInside()) focused << editor->scope().section(QStringLiteral("::"), 1);
    for (const QString& name : focused) _commitFieldFromController(name);
}

QCoro::Task<> DynamicForm::_commitFieldValue(FieldMeta field) {
    if (field.isReadonly || formReadOnly()) co_return;
    FieldEditor* editor = m_editors.value(_fieldScope(field.name));
    if (!editor || !editor->hasTextEditor()) co_return;
    _cancelFieldDebounce(field.name);
    if (!_fieldValueChanged(editor)) co_return;
    if (!isDateType(field.type) && FormValueRules::formatOf(field) == QLatin1String("link")) {
        const auto link = FormValueRules::_normalizeLink(editor->text());
        if (link && *link != editor->text().trimmed()) editor->replaceText(*link);
    }
    const std::optional<SqlValue> value = readTypedValue(editor, false);
    if (!value) co_return;
    co_await m_host->patchDetailField(field.name, *value, currentRecordId());
}

QCoro::Task<> DynamicForm::_commitDirtyFields() {
    QPointer<DynamicForm> self(this);
    cancelAllPendingSaves();
    if (formReadOnly()) co_return;
    const EntityMeta meta = m_inputs.meta;
    for (const FieldMeta& field : meta.fields) {
        if (!self) co_return;
        if (field.name == meta.primaryKey || field.isHidden || field.isReadonly) continue;
        if (!_fieldValueChanged(m_editors.value(_fieldScope(field.name)))) continue;
        QString failure;
        try {
            co_await _commitFieldValue(field);
        } catch (const AppException& error) {
            failure = error.message();
        } catch (const std::exception& error) {
            failure = QString::fromUtf8(error.what());
        }
        if (!failure.isEmpty() && self) self->reportFailure(failure);
    }
}

void DynamicForm::_clearTextFieldInteraction(const QString& scope) {
    if (m_pendingSelectAllScope == scope) m_pendingSelectAllScope.clear();
    if (m_lastClickedScope == scope) m_lastClickedScope.clear();
}

/*
 * Turns the entity's metadata into a form of editors, buttons, dividers and relation slots, split
 * into tab sections. build() always starts from nothing: it clears the old widgets, makes new
 * ones, then restores the typed text, the tab, the focus and the caret. Editors report changes to
 * the edit controller, which holds the inputs and the typed text, and action buttons run through
 * its host. The lookup maps point at widgets inside the sections, so they are filled and emptied
 * together with them. Relation slots start hidden and are filled once a record is selected.
 */
#include "presentation/widgets/record_form/dynamic_form.h"

#include "presentation/utils/start_reported.h"
#include "presentation/widgets/lookup_field/lookup_field.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"
#include "presentation/widgets/record_form/bool_field_editor.h"
#include "presentation/widgets/record_form/date_field_editor.h"
#include "presentation/widgets/record_form/elided_push_button.h"
#include "presentation/widgets/record_form/form_flow_layout.h"
#include "presentation/widgets/record_form/text_field_editor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Makes a horizontal line with an optional caption before it. The label is trimmed first, so one
// made only of spaces gives a bare line.
QWidget* buildDivider(const QString& label) {
    auto* divider = new QWidget;
    divider->setObjectName(QStringLiteral("divider"));
    auto* row = new QHBoxLayout(divider);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    const QString text = label.trimmed();
    if (!text.isEmpty()) {
        auto* caption = new QLabel(text);
        QFont font = caption->font();
        font.setPointSizeF(font.pointSizeF() * 0.9);
        caption->setFont(font);
        row->addWidget(caption);
    }
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setForegroundRole(QPalette::Mid);
    row->addWidget(line, 1);
    divider->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return divider;
}

}  // namespace

DynamicForm::DynamicForm(RecordFormHost& host, QWidget* parent)
    : QWidget(parent), m_edits(new FormEditController(host, this)) {
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(DynamicFormItems::kItemGap);
    wireEdits();
}

DynamicForm::~DynamicForm() {
    // Nothing is saved on the way out: the host commits through the hook
    // before it lets the form go.
    m_edits->cancelAllPendingSaves();
    // Controller and editors are silenced before any widget goes, so that a focus loss during
    // deletion cannot call back into a form that is half taken down.
    m_edits->disconnect(this);
    for (FieldEditor* editor : std::as_const(m_editors)) editor->blockSignals(true);
    clearBuilt();
    // Deleted after the sections, because the width functions in their layouts hold a pointer into
    // the controller's metadata.
    delete m_edits;
}

void DynamicForm::setRelationSectionFactory(RelationSectionFactory factory) {
    m_relationFactory = std::move(factory);
    // Forgetting the key makes the update below replace the sections even for the same record.
    // With an empty factory the old sections are still removed and the slots stay empty.
    m_relationKey.reset();
    updateRelationSlots();
}

// Deletes the built widgets and empties every map that points at them; an entry left behind would
// be a dangling pointer. m_selectedTab and m_revealed are kept on purpose, so a rebuild returns to
// the same tab and the same revealed texts.
void DynamicForm::clearBuilt() {
    for (FieldEditor* editor : std::as_const(m_editors)) editor->blockSignals(true);
    delete m_chipsRow;
    m_chipsRow = nullptr;
    // The button group is a child of the chips row and went with it, so only the pointer is reset.
    m_chips = nullptr;
    qDeleteAll(m_sections);
    m_sections.clear();
    m_sectionItems.clear();
    m_editors.clear();
    m_formButtons.clear();
    m_separateActions.clear();
    m_relationSlots.clear();
    m_relationSections.clear();
    m_relationKey.reset();
    m_built = false;
}

void DynamicForm::build() {
    // The editor being typed in is made anew with the same text (kept by the
    // edit controller), the focus and the caret.
    QString focusedScope;
    int caret = 0;
    for (FieldEditor* editor : std::as_const(m_editors)) {
        if (!editor->hasFocusInside()) continue;
        focusedScope = editor->scope();
        caret = editor->caretPosition();
    }
    // The focused scope and caret had to be read before this call, which deletes the old editors.
    // The scope is a string key, so it finds the new editor of the same field later.
    clearBuilt();
    const EntityMeta& meta = m_edits->inputs().meta;
    m_sectionItems = DynamicFormItems::split(DynamicFormItems::gather(meta));
    // The tab index survives from the last build, while the new metadata may have fewer sections,
    // hence the clamp.
    m_selectedTab = DynamicFormItems::clampTab(m_selectedTab, static_cast<int>(m_sectionItems.size()));

    // A single section needs no chips; m_chips then stays null, and the methods that use it test
    // for that.
    if (m_sectionItems.size() >= 2) {
        m_chipsRow = new QWidget;
        m_chipsRow->setObjectName(QStringLiteral("tabChips"));
        auto* flow = new FormFlowLayout(8, 8, m_chipsRow);
        m_chips = new QButtonGroup(m_chipsRow);
        m_chips->setExclusive(true);
        for (int i = 0; i < m_sectionItems.size(); ++i) {
            auto* chip = new QPushButton(m_sectionItems.at(i).title);
            chip->setObjectName(QStringLiteral("tabChip"));
            chip->setCheckable(true);
            chip->setChecked(i == m_selectedTab);
            // The button id is the section index, so idClicked can feed selectTab() directly: the
            // third chip has id 2 and shows m_sections.at(2).
            m_chips->addButton(chip, i);
            flow->addWidget(chip, [](double) { return -1.0; });
        }
        connect(m_chips, &QButtonGroup::idClicked, this, &DynamicForm::selectTab);
        m_root->addWidget(m_chipsRow);
    }

    for (const FormTabSection& section : std::as_const(m_sectionItems)) {
        auto* sectionWidget = new QWidget;
        sectionWidget->setObjectName(QStringLiteral("formSection"));
        auto* flow = new FormFlowLayout(DynamicFormItems::kItemGap, DynamicFormItems::kRowGap, sectionWidget);
        for (const FormItem& item : section.items) {
            switch (item.kind) {
            case FormItemKind::field: buildFieldItem(*item.field, flow); break;
            case FormItemKind::action: {
                const FormAction action = *item.action;
                auto* button = new ElidedPushButton(action.label);
                button->setObjectName(QStringLiteral("formAction:") + action.actionId);
                button->setProperty("buttonStyle", QStringLiteral("filled"));
                connect(button, &QPushButton::clicked, this,
                        [this, id = action.actionId] { startReported(this, m_edits->host().runFormAction(id)); });
                // Widths are given as functions of the row width, so the layout can work them out
                // again when the form is resized.
                flow->addWidget(button, [formWidth = action.formWidth](double rowWidth) {
                    return DynamicFormItems::formActionWidth(formWidth, rowWidth);
                });
                m_formButtons.insert(action.actionId, button);
                break;
            }
            case FormItemKind::layout:
                flow->addWidget(buildDivider(item.layout->label), [](double rowWidth) { return rowWidth; });
                break;
            case FormItemKind::relation: {
                auto* slot = new QWidget;
                slot->setObjectName(QStringLiteral("relation:") + QString::number(item.relation->id));
                auto* column = new QVBoxLayout(slot);
                column->setContentsMargins(0, 0, 0, 0);
                slot->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                // The slot is an empty placeholder until updateRelationSlots() shows it and puts a
                // section in it.
                slot->setVisible(false);
                flow->addWidget(slot, [](double rowWidth) { return rowWidth; });
                m_relationSlots.insert(item.relation->id, slot);
                break;
            }
            }
        }
        m_root->addWidget(sectionWidget);
        m_sections << sectionWidget;
    }
    m_built = true;
    // Gives the new editors the text the controller holds, including text typed before the
    // rebuild. Editors without a text part are passed over.
    for (FieldEditor* editor : std::as_const(m_editors))
        if (editor->hasTextEditor()) editor->replaceText(m_edits->textFor(editor->field()));
    showSelectedSection();
    applyReadOnly();
    applyFocusOrder();
    // Null when no editor had the focus or the field is gone from the new metadata; nothing is
    // restored then.
    if (FieldEditor* editor = m_editors.value(focusedScope)) {
        // Its tab comes forward with it.
        for (int i = 0; i < m_sections.size(); ++i)
            if (m_sections.at(i)->isAncestorOf(editor)) selectTab(i);
        if (QWidget* target = editor->focusTarget()) target->setFocus(Qt::OtherFocusReason);
        // Comes last because replacing the text moved the caret: a date editor puts it at the end,
        // so a caret at 3 in a text of 10 characters would otherwise stay at 10.
        editor->setCaretPosition(caret);
    }
}

// Adds one field and its actions. Without an action width the actions go inside the editor; with
// one, each becomes a button of its own placed after the editor in the flow.
void DynamicForm::buildFieldItem(const FieldMeta& field, FormFlowLayout* flow) {
    const bool inlineActions = !field.actionWidth.has_value();
    FieldEditor* editor = _buildField(field, inlineActions);
    // Keeps a pointer to the controller's metadata but a copy of the field, so the metadata must
    // live as long as the section.
    flow->addWidget(editor, [meta = &m_edits->inputs().meta, field](double rowWidth) {
        return DynamicFormItems::fieldWidth(*meta, field, rowWidth);
    });
    if (inlineActions) return;
    for (const FieldAction& action : field.fieldActions) {
        auto* button = new ElidedPushButton(action.label);
        button->setObjectName(QStringLiteral("fieldAction:") + field.name + QStringLiteral("::") + action.actionId);
        // Clicking the button leaves the focus where it is, so the editor being typed in does not
        // lose it.
        button->setFocusPolicy(Qt::NoFocus);
        button->setProperty("buttonStyle", QStringLiteral("outlined"));
        connect(button, &QPushButton::clicked, this,
                [this, id = action.actionId] { startReported(this, m_edits->host().runFieldAction(id)); });
        flow->addWidget(button, [width = field.actionWidth](double rowWidth) {
            // Where no width results, -1.0 is passed on, the same value the tab chips use.
            return DynamicFormItems::actionWidth(width, rowWidth).value_or(-1.0);
        });
        m_separateActions << button;
    }
}

// Picks the editor class and connects its signals to the controller. The lookup test comes before
// the type tests, so a date field that has a lookup gets a LookupField and not a date editor.
// Types not named here fall through to the text editor.
FieldEditor* DynamicForm::_buildField(const FieldMeta& field, bool inlineActions) {
    const QString scope = fieldScope(field.name);
    FieldEditor* editor;
    if (DynamicFormItems::isLookupField(m_edits->inputs().meta, field.name)) {
        auto* lookup = new LookupField(field, scope, *DynamicFormItems::lookupFor(m_edits->inputs().meta, field.name),
                                       dynamic_cast<LookupFieldHost*>(&m_edits->host()));
        connect(lookup, &LookupField::valueChosen, this,
                [this, name = field.name](const SqlValue& value) { m_edits->patch(name, value); });
        editor = lookup;
    } else if (field.type == FieldType::Bool) {
        auto* toggle = new BoolFieldEditor(field, scope);
        connect(toggle, &BoolFieldEditor::toggledByUser, this,
                [this, name = field.name](bool on) { m_edits->patch(name, SqlValue(on ? 1 : 0)); });
        editor = toggle;
    } else if (field.type == FieldType::Date || field.type == FieldType::Datetime ||
               field.type == FieldType::DatetimeTz) {
        auto* date = new DateFieldEditor(field, scope);
        connect(date, &DateFieldEditor::valueChosen, this, [this, name = field.name](const SqlValue& value) {
            // The pick replaces whatever was typed.
            m_edits->cancelFieldDebounce(name);
            // The delayed save is cancelled before this, since it could otherwise store the old
            // typed text after the pick.
            m_edits->forgetText(name);
            m_edits->patch(name, value);
        });
        wireTextEditor(date);
        editor = date;
    } else {
        // The revealed state is remembered by scope outside the editor, so a rebuild does not hide
        // a text the user had revealed; it starts as false.
        auto* text = new TextFieldEditor(field, scope, m_revealed.value(scope, false));
        connect(text, &TextFieldEditor::revealToggled, this,
                [this, scope](bool revealed) { m_revealed.insert(scope, revealed); });
        connect(text, &TextFieldEditor::openLinkRequested, this, [this, text] { openLink(text); });
        connect(text, &TextFieldEditor::writeMailRequested, this, [this, text] { writeMail(text); });
        wireTextEditor(text);
        editor = text;
    }
    editor->setObjectName(QStringLiteral("field:") + field.name);
    if (inlineActions && !field.fieldActions.isEmpty()) {
        editor->setInlineActions(field.fieldActions);
        connect(editor, &FieldEditor::actionTriggered, this,
                [this](const QString& id) { startReported(this, m_edits->host().runFieldAction(id)); });
    }
    // A field read-only by its own flag takes no focus at all.
    if (field.isReadonly)
        if (QWidget* target = editor->focusTarget()) target->setFocusPolicy(Qt::NoFocus);
    // Keyed by scope rather than by bare name; editorFor(), focusChain() and the focus restore in
    // build() must form the key the same way.
    m_editors.insert(scope, editor);
    return editor;
}

// An editor is locked by its field's own flag or by the form's state. Buttons follow the form's
// state alone, so a separate action beside a read-only field stays usable while the form is
// editable.
void DynamicForm::applyReadOnly() {
    for (FieldEditor* editor : std::as_const(m_editors))
        editor->setEffectiveReadOnly(editor->field().isReadonly || formReadOnly());
    for (QPushButton* button : std::as_const(m_formButtons)) button->setEnabled(!formReadOnly());
    for (QPushButton* button : std::as_const(m_separateActions)) button->setEnabled(!formReadOnly());
}

// Lists the focusable controls in the order of the metadata, across all tabs, including hidden
// ones. Read-only fields, controls with no focus policy and field action buttons are left out:
// field A, read-only field B and form action C give A, C.
QList<QWidget*> DynamicForm::focusChain() const {
    QList<QWidget*> chain;
    for (const FormTabSection& section : m_sectionItems) {
        for (const FormItem& item : section.items) {
            if (item.kind == FormItemKind::field) {
                if (item.field->isReadonly) continue;
                if (FieldEditor* editor = m_editors.value(fieldScope(item.field->name)))
                    if (QWidget* target = editor->focusTarget(); target && target->focusPolicy() != Qt::NoFocus)
                        chain << target;
            } else if (item.kind == FormItemKind::action) {
                if (QPushButton* button = m_formButtons.value(item.action->actionId)) chain << button;
            }
        }
    }
    return chain;
}

void DynamicForm::applyFocusOrder() {
    const QList<QWidget*> chain = focusChain();
    // Links neighbours pair by pair: a chain a, b, c sets (a, b), then (b, c). An empty or
    // single-entry chain sets nothing.
    for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void DynamicForm::selectTab(int index) {
    // An index out of range is ignored and the present tab stays.
    if (index < 0 || index >= m_sectionItems.size()) return;
    m_selectedTab = index;
    showSelectedSection();
}

void DynamicForm::showSelectedSection() {
    for (int i = 0; i < m_sections.size(); ++i) m_sections.at(i)->setVisible(i == m_selectedTab);
    // setChecked does not emit idClicked, so this does not lead back into selectTab(). It matters
    // when the tab changes without a click, as when build() restores the focus.
    if (m_chips)
        if (QAbstractButton* chip = m_chips->button(m_selectedTab)) chip->setChecked(true);
}

QStringList DynamicForm::sectionTitles() const {
    QStringList titles;
    for (const FormTabSection& section : m_sectionItems) titles << section.title;
    return titles;
}

QList<QPushButton*> DynamicForm::tabChips() const {
    QList<QPushButton*> chips;
    if (m_chips)
        for (QAbstractButton* button : m_chips->buttons()) chips << static_cast<QPushButton*>(button);
    // Sorted by id so that a chip's place in the list is its section index, which retranslate()
    // relies on. Without chips the list is empty and the comparison, which uses m_chips, never
    // runs.
    std::sort(chips.begin(), chips.end(),
              [this](QPushButton* a, QPushButton* b) { return m_chips->id(a) < m_chips->id(b); });
    return chips;
}

FieldEditor* DynamicForm::editorFor(const QString& fieldName) const { return m_editors.value(fieldScope(fieldName)); }

QPushButton* DynamicForm::formButton(const QString& actionId) const { return m_formButtons.value(actionId); }

QPushButton* DynamicForm::separateActionButton(const QString& fieldName, const QString& actionId) const {
    // Must match the object name set in buildFieldItem(): field "email" with action "send" gives
    // "fieldAction:email::send". Actions shown inside an editor are not found here and give null.
    const QString name = QStringLiteral("fieldAction:") + fieldName + QStringLiteral("::") + actionId;
    for (QPushButton* button : m_separateActions)
        if (button->objectName() == name) return button;
    return nullptr;
}

QWidget* DynamicForm::relationSlot(qint64 relationId) const { return m_relationSlots.value(relationId); }

// Shows the relation slots while a record is selected and fills them for it. With no selection, or
// a null id, they are only hidden: sections and key stay, so returning to the same record shows
// them again without making them anew.
void DynamicForm::updateRelationSlots() {
    const std::optional<SqlValue> selected = m_edits->host().selectedId();
    const bool show = selected.has_value() && !selected->isNull();
    for (QWidget* slot : std::as_const(m_relationSlots)) slot->setVisible(show);
    if (!show) return;
    // Sections follow the browser's refreshes themselves: they are made anew
    // only for another record.
    const QPair<SqlValue, int> key(*selected, m_edits->host().relationsRefresh());
    // Compares the record id alone; the refresh count in the key is merely handed to the factory
    // when a section is made.
    if (m_relationKey && m_relationKey->first == key.first) return;
    m_relationKey = key;
    for (auto it = m_relationSlots.constBegin(); it != m_relationSlots.constEnd(); ++it) {
        // QPointer turns null if the section was already deleted elsewhere, so it is not deleted
        // twice.
        if (QPointer<QWidget> old = m_relationSections.take(it.key())) delete old.data();
        if (!m_relationFactory) continue;
        for (const CollectionRelationMeta& relation : m_edits->inputs().meta.relations) {
            if (relation.id != it.key()) continue;
            // A factory may return null for a relation; the slot then stays without a section.
            if (QWidget* section = m_relationFactory(m_edits->inputs().meta, relation, key.first, key.second)) {
                it.value()->layout()->addWidget(section);
                m_relationSections.insert(it.key(), section);
            }
            break;
        }
    }
}

void DynamicForm::mousePressEvent(QMouseEvent* event) {
    // A press that no control took: commit what is typed, then drop the focus.
    commitFocusedFields();
    // Limited to a focus inside this form, so a press here does not take it from another part of
    // the window.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focus->clearFocus();
    // Accepting the press keeps it from being passed on to the parent widget.
    event->accept();
}

void DynamicForm::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

// Renames the chips in place instead of rebuilding, so editors keep their focus and caret. Before
// the first build there is nothing to rename.
void DynamicForm::retranslate() {
    if (!m_built) return;
    const QList<FormTabSection> sections = DynamicFormItems::split(DynamicFormItems::gather(m_edits->inputs().meta));
    m_sectionItems = sections;
    const QList<QPushButton*> chips = tabChips();
    for (int i = 0; i < chips.size() && i < sections.size(); ++i) chips.at(i)->setText(sections.at(i).title);
    _syncControllers(false);
}

/*
 * Edits a copy of the prefilled form and hands back a result once it is saved. Input handlers
 * write into m_form, and rebuild() carries the form back to the combo boxes, the visible parts and
 * the rows, so the form is the one source of truth. Picking a table updates the form first, then
 * loads that table's fields, which ends in a rebuild. Requests from a row that would replace the
 * row itself come through the event loop. save() asks the form for a result, passes it to the
 * optional check and closes the dialog only if nothing is refused.
 */
#include "presentation/features/builder/action_rule_dialog.h"

#include "presentation/features/builder/action_field_expr_row.h"
#include "presentation/features/builder/delete_condition_source_row.h"
#include "presentation/features/builder/formula_builder_dialog.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/modal_run.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace builder;

namespace {

QLabel* caption(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

// Shows the title and keeps the entity key as item data, which the handlers read and rebuild()
// searches for.
QComboBox* tableCombo(QWidget* parent, const QList<EntityRow>& tables, const QString& objectName) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(objectName);
    for (const EntityRow& table : tables) combo->addItem(table.title, table.entityKey);
    return combo;
}

}  // namespace

// The shorter side decides whether the height is fixed. A 1280x800 window gives width 600 (1126
// clamped) and no height; a 360x640 one gives 316 and 396. Both values are cut to whole pixels
// before clamping.
std::pair<int, std::optional<int>> ActionRuleDialog::sizeFor(QSize window) {
    const int width = std::clamp(int(window.width() * 0.88), 300, 600);
    if (std::min(window.width(), window.height()) >= 600) return {width, std::nullopt};
    return {width, std::clamp(int(window.height() * 0.62), 320, 560)};
}

// m_form reads the prefill from m_input, which works because m_input is declared first in the
// class and input has already been moved into it.
ActionRuleDialog::ActionRuleDialog(ActionRuleDialogInput input, QWidget* parent, std::optional<QSize> window)
    : DialogFrame(parent), m_input(std::move(input)), m_form(m_input.prefill) {
    setObjectName(QStringLiteral("actionRuleDialog"));
    setTitle(tr("Action"));
    QSize windowSize = window.value_or(QSize());
    // Without a given size the parent's screen is used, then the primary screen, then 1280x800
    // when there is no screen at all.
    if (!window) {
        const QScreen* s = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
        windowSize = s ? s->size() : QSize(1280, 800);
    }
    // The same limit as in sizeFor(), so the compact rows go together with the fixed height.
    m_compact = std::min(windowSize.width(), windowSize.height()) < 600;
    const auto [width, height] = sizeFor(windowSize);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    // Filled before the scroll area takes it, because the minimum height below can come from the
    // body's size hint.
    buildBody(column, body);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("actionRuleScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    // With no sideways scrolling the contents have to fit the width, which is why captions wrap
    // and narrow rows put their buttons underneath.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(width);
    // A small window gives the dialog its height; a large one the content's,
    // as far as the window leaves room.
    scroll->setMinimumHeight(height.value_or(std::min(body->sizeHint().height(), int(windowSize.height() * 0.85))));
    setBody(scroll, width, height);
    addCancelButton(tr("Cancel"));
    connect(addAcceptButton(tr("Save"), QStringLiteral("saveButton")), &QPushButton::clicked, this,
            &ActionRuleDialog::save);

    // A prefilled table needs its fields loaded here, since the combo boxes load them only when
    // the user picks an entry. Each load rebuilds by itself; the last rebuild() covers a form that
    // has no table yet.
    if (m_form.kind == QLatin1String("create") && m_form.insertTable) loadInsertFields(*m_form.insertTable);
    if (m_form.kind == QLatin1String("delete") && m_form.deleteTable) loadDeleteFields(*m_form.deleteTable);
    rebuild();
}

// Creates the widgets and their handlers once. Combo selections, visibility and the rows are left
// to rebuild(), which therefore must not run before this has finished.
void ActionRuleDialog::buildBody(QVBoxLayout* column, QWidget* body) {
    column->addWidget(caption(body, tr("Title")));
    m_title = new QLineEdit(m_form.label, body);
    m_title->setObjectName(QStringLiteral("actionRuleTitle"));
    // The title goes only from the input to the form. rebuild() doesn't write it back, so the
    // cursor stays where the user is typing.
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) { m_form.label = text; });
    column->addWidget(m_title);

    column->addWidget(caption(body, tr("Event")));
    m_event = new QComboBox(body);
    m_event->setObjectName(QStringLiteral("actionRuleEvent"));
    m_event->addItem(tr("On create"), QStringLiteral("create"));
    m_event->addItem(tr("On delete"), QStringLiteral("delete"));
    // activated is sent for a choice by the user, not for setCurrentIndex(), so rebuild() can set
    // the selection without coming back into this handler.
    connect(m_event, &QComboBox::activated, this, [this](int index) {
        m_form.event = m_event->itemData(index).toString();
        rebuild();
    });
    column->addWidget(m_event);

    column->addWidget(caption(body, tr("Action type")));
    m_kind = new QComboBox(body);
    m_kind->setObjectName(QStringLiteral("actionRuleKind"));
    m_kind->addItem(tr("Create record"), QStringLiteral("create"));
    m_kind->addItem(tr("Delete records"), QStringLiteral("delete"));
    connect(m_kind, &QComboBox::activated, this, [this](int index) {
        m_form.kind = m_kind->itemData(index).toString();
        rebuild();
    });
    column->addWidget(m_kind);

    m_createPart = new QWidget(body);
    auto* create = new QVBoxLayout(m_createPart);
    create->setContentsMargins(0, 0, 0, 0);
    create->addWidget(caption(m_createPart, tr("Table")));
    m_insertTable = tableCombo(m_createPart, m_input.tables, QStringLiteral("actionRuleInsertTable"));
    // The form must hold the new key before the fields are loaded, because the load ends in
    // rebuild(), which selects the table named by the form.
    connect(m_insertTable, &QComboBox::activated, this, [this](int index) {
        const QString key = m_insertTable->itemData(index).toString();
        m_form.pickInsertTable(key);
        loadInsertFields(key);
    });
    create->addWidget(m_insertTable);
    m_insertList = new QScrollArea(m_createPart);
    m_insertList->setObjectName(QStringLiteral("actionRuleFieldList"));
    m_insertList->setWidgetResizable(true);
    // A fixed height makes a long field list scroll by itself instead of stretching the dialog's
    // body.
    m_insertList->setFixedHeight(240);
    m_insertList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    create->addWidget(m_insertList);
    column->addWidget(m_createPart);

    m_deletePart = new QWidget(body);
    auto* remove = new QVBoxLayout(m_deletePart);
    remove->setContentsMargins(0, 0, 0, 0);
    remove->addWidget(caption(m_deletePart, tr("Table")));
    m_deleteTable = tableCombo(m_deletePart, m_input.tables, QStringLiteral("actionRuleDeleteTable"));
    // The form takes the new table first: loadDeleteFields() looks at the form's condition field
    // to decide whether to preselect one.
    connect(m_deleteTable, &QComboBox::activated, this, [this](int index) {
        const QString key = m_deleteTable->itemData(index).toString();
        m_form.pickDeleteTable(key);
        loadDeleteFields(key);
    });
    remove->addWidget(m_deleteTable);
    // Only an empty holder here; rebuildRows() puts the condition row into its layout.
    m_conditionHolder = new QWidget(m_deletePart);
    auto* holder = new QVBoxLayout(m_conditionHolder);
    holder->setContentsMargins(0, 0, 0, 0);
    remove->addWidget(m_conditionHolder);
    m_source = new QLabel(m_deletePart);
    m_source->setObjectName(QStringLiteral("actionRuleSource"));
    m_source->setWordWrap(true);
    m_source->setForegroundRole(QPalette::PlaceholderText);
    remove->addWidget(m_source);
    m_addCondition = new QPushButton(tr("Add condition"), m_deletePart);
    m_addCondition->setObjectName(QStringLiteral("actionRuleAddCondition"));
    // The form changes its own WHERE text, so the editor has to be refreshed from it. The editor's
    // change handler then writes the same text back, which is harmless.
    connect(m_addCondition, &QPushButton::clicked, this, [this] {
        m_form.addCondition();
        m_where->setPlainText(m_form.deleteWhere);
    });
    remove->addWidget(m_addCondition, 0, Qt::AlignLeft);
    remove->addWidget(caption(m_deletePart, tr("WHERE condition")));
    m_where = new QPlainTextEdit(m_form.deleteWhere, m_deletePart);
    m_where->setObjectName(QStringLiteral("actionRuleWhere"));
    // Tab moves on to the next input instead of putting a tab character into the condition.
    m_where->setTabChangesFocus(true);
    const int line = QFontMetrics(m_where->font()).lineSpacing();
    // Turns text lines into widget height. With a line of 16, a document margin of 4 and a frame
    // of 1, this is 8 + 2 + 4 = 14, so the editor stays between 46 (two lines) and 78 (four
    // lines).
    const int chrome = 2 * int(m_where->document()->documentMargin()) + 2 * m_where->frameWidth() + 4;
    m_where->setMinimumHeight(2 * line + chrome);
    m_where->setMaximumHeight(4 * line + chrome);
    connect(m_where, &QPlainTextEdit::textChanged, this, [this] { m_form.deleteWhere = m_where->toPlainText(); });
    remove->addWidget(m_where);
    auto* builderButton = new QPushButton(QStringLiteral("ƒ  ") + tr("Condition builder"), m_deletePart);
    builderButton->setObjectName(QStringLiteral("actionRuleConditionBuilder"));
    // A blank condition opens the builder with no starting expression. A built one replaces the
    // whole text and reaches the form through the editor's change handler; with no result the text
    // stays.
    connect(builderButton, &QPushButton::clicked, this, [this] {
        const QString current = m_form.deleteWhere.trimmed();
        const std::optional<QString> built = FormulaBuilderDialog::build(
            this, FormulaBuilderArgs{m_input.currentFields,
                                     current.isEmpty() ? std::nullopt : std::optional<QString>(current),
                                     m_input.nodes,
                                     {}});
        if (built) m_where->setPlainText(*built);
    });
    remove->addWidget(builderButton, 0, Qt::AlignLeft);
    column->addWidget(m_deletePart);

    m_error = new QLabel(body);
    m_error->setObjectName(QStringLiteral("actionRuleError"));
    m_error->setWordWrap(true);
    QPalette errorPalette = m_error->palette();
    errorPalette.setColor(QPalette::WindowText, QColor(0xd3, 0x2f, 0x2f));
    m_error->setPalette(errorPalette);
    m_error->setForegroundRole(QPalette::WindowText);
    m_error->hide();
    column->addWidget(m_error);
    column->addStretch();
}

// Gives an empty list both when no loader was supplied and when the loader throws, so callers need
// no error handling of their own.
QList<FieldRow> ActionRuleDialog::load(const QString& entityKey) const {
    try {
        if (m_input.fieldLoader) return m_input.fieldLoader(entityKey);
    } catch (...) {
        // A table whose fields cannot be read offers none; another can be
        // picked.
    }
    return {};
}

// Offers every loaded field except the primary key: for a table keyed by "code" with the fields
// code and name, only name gets a row. The key is taken to be "id" when the table is not among the
// input's tables.
void ActionRuleDialog::loadInsertFields(const QString& entityKey) {
    QString primaryKey = QStringLiteral("id");
    for (const EntityRow& table : m_input.tables)
        if (table.entityKey == entityKey) primaryKey = table.primaryKey;
    m_insertFields.clear();
    for (const FieldRow& field : load(entityKey))
        if (field.name != primaryKey) m_insertFields << field;
    rebuild();
}

// Preselects the first field only if the form has no condition field yet, so a prefilled choice is
// kept. An empty field list leaves it unset.
void ActionRuleDialog::loadDeleteFields(const QString& entityKey) {
    m_deleteFields = load(entityKey);
    if (!m_form.conditionField && !m_deleteFields.isEmpty()) m_form.conditionField = m_deleteFields.front().name;
    rebuild();
}

void ActionRuleDialog::setConditionSource(const QString& source) {
    m_form.conditionSource = source;
    rebuild();
}

// Brings the widgets in line with the form and must follow any change to its event, kind, tables,
// expressions or source. A kind other than "create" shows the delete part.
void ActionRuleDialog::rebuild() {
    const bool create = m_form.kind == QLatin1String("create");
    m_event->setCurrentIndex(m_event->findData(m_form.event));
    m_kind->setCurrentIndex(m_kind->findData(m_form.kind));
    m_createPart->setVisible(create);
    m_deletePart->setVisible(!create);
    // Index -1 leaves the box without a selection; findData() gives the same for a key that is not
    // in the list.
    m_insertTable->setCurrentIndex(m_form.insertTable ? m_insertTable->findData(*m_form.insertTable) : -1);
    m_insertList->setVisible(m_form.insertTable.has_value());
    m_deleteTable->setCurrentIndex(m_form.deleteTable ? m_deleteTable->findData(*m_form.deleteTable) : -1);
    m_conditionHolder->setVisible(m_form.deleteTable.has_value());
    m_addCondition->setVisible(m_form.deleteTable.has_value());
    m_addCondition->setEnabled(m_form.canAddCondition());
    const QString source = m_form.conditionSource.value_or(QString());
    m_source->setText(source);
    // A source made up only of blanks is hidden like a missing one.
    m_source->setVisible(m_form.deleteTable.has_value() && !source.trimmed().isEmpty());
    rebuildRows();
}

// Replaces the field rows and the condition row with new ones, so no pointer to a row may be kept
// across a rebuild.
void ActionRuleDialog::rebuildRows() {
    ActionFieldExprRow::Args shared;
    shared.currentFields = m_input.currentFields;
    shared.nodes = m_input.nodes;
    shared.compact = m_compact;
    // setWidget() deletes the previous list, including the row whose button led here. makeList()
    // queues both callbacks, so that row's click handler has already returned.
    m_insertList->setWidget(ActionFieldExprRow::makeList(
        m_insertFields, m_form.fieldExpressions, shared, this,
        [this](const QString& field) {
            m_form.clearExpression(field);
            rebuild();
        },
        [this](const QString& field, const QString& expression) {
            m_form.setExpression(field, expression);
            rebuild();
        }));

    QLayout* holder = m_conditionHolder->layout();
    clearLayout(holder);
    DeleteConditionSourceRow::Args args;
    args.field = m_form.conditionField;
    args.deletedFields = m_deleteFields;
    args.currentFields = m_input.currentFields;
    args.nodes = m_input.nodes;
    args.compact = m_compact;
    // Called directly, as it only updates the form and the button and leaves the row in place.
    args.onField = [this](const QString& field) {
        m_form.conditionField = field;
        m_addCondition->setEnabled(m_form.canAddCondition());
    };
    // Queued because setConditionSource() rebuilds and so replaces the row that is calling.
    args.onSource = [this](const QString& source) {
        QMetaObject::invokeMethod(
            this, [this, source] { setConditionSource(source); }, Qt::QueuedConnection);
    };
    holder->addWidget(new DeleteConditionSourceRow(std::move(args), m_conditionHolder));
}

// Clears the message of an earlier attempt first. If the form yields no result the dialog just
// stays open; a refusal from the check stays open too and shows its text.
void ActionRuleDialog::save() {
    m_error->hide();
    const std::optional<ActionRuleResult> result = m_form.saveResult();
    if (!result) return;
    if (m_input.check) {
        if (const std::optional<QString> refusal = m_input.check(*result)) {
            m_error->setText(*refusal);
            m_error->show();
            return;
        }
    }
    // Set only on the way to accept(), so result() stays empty after a refused attempt or a
    // cancel.
    m_result = result;
    accept();
}

// The dialog works on its own copy of the input, so the caller's prefill is not changed by edits
// that are then cancelled.
std::optional<ActionRuleResult> ActionRuleDialog::ask(QWidget* parent, const ActionRuleDialogInput& input) {
    return ModalRun::ask(new ActionRuleDialog(input, parent), [](ActionRuleDialog& dialog) { return dialog.result(); });
}

/*
 * Edits which columns a relation grid shows and in what order, working on its own copies, so
 * nothing is stored from here. The state is a pair, the field order and the set of ticked names,
 * which the list widget mirrors. Ticks and drags flow from the widget into the pair, while
 * moveColumn changes the order first and rebuilds the widget from it. Saving turns the pair into a
 * new preset, and the opener reads the outcome from result() once the dialog has finished.
 */
#include "presentation/widgets/relations/relation_preset_editor_dialog.h"

#include "presentation/widgets/adaptive_dialog_content.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kContentWidth = 520;
constexpr int kContentHeight = 420;

// A blank label falls back to the column name, and so does a preset column for which the child has
// no field.
QString labelOf(const EntityMeta& child, const QString& column) {
    if (child.hasField(column)) {
        const QString label = child.field(column).label;
        if (!label.trimmed().isEmpty()) return label;
    }
    return column;
}

}  // namespace

// Preset columns [name, name, city] with child fields id (the key), name, city and zip give [name,
// city, zip]. Preset columns are taken without checking that the child has them.
QStringList RelationPresetEditorDialog::candidateColumns(const EntityMeta& child, const ViewPreset& preset) {
    QStringList order;
    for (const QString& column : preset.columns())
        if (!order.contains(column)) order << column;
    for (const FieldMeta& field : child.fields)
        if (field.name != child.primaryKey && !order.contains(field.name)) order << field.name;
    return order;
}

QStringList RelationPresetEditorDialog::savedColumns(const EntityMeta& child, const QStringList& order,
                                                     const QSet<QString>& visible) {
    QStringList columns;
    for (const QString& column : order)
        if (visible.contains(column)) columns << column;
    // all_of is also true for an empty list, so ticking nothing and ticking only the key both get
    // the fallback. With key column rowid that is no field and key field code, [rowid] becomes
    // [code, rowid]; with key column id that is a field, [] becomes [id] and [id] stays.
    const bool onlyKey = std::all_of(columns.cbegin(), columns.cend(),
                                     [&](const QString& column) { return column == child.primaryKey; });
    if (onlyKey) {
        const QString fallback = child.hasField(child.primaryKey) ? child.primaryKey : child.keyField;
        if (!columns.contains(fallback)) columns.prepend(fallback);
    }
    return columns;
}

// m_child and m_preset must stay declared before m_fieldOrder: members are initialised in
// declaration order, and the candidates are computed from the moved-in copies.
RelationPresetEditorDialog::RelationPresetEditorDialog(EntityMeta child, ViewPreset preset, QWidget* parent)
    : QDialog(parent), m_child(std::move(child)), m_preset(std::move(preset)),
      m_fieldOrder(candidateColumns(m_child, m_preset)) {
    setObjectName(QStringLiteral("relationPresetEditor"));
    for (const QString& column : m_preset.columns()) m_visible.insert(column);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(body);
    m_list->setObjectName(QStringLiteral("relationPresetList"));
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumHeight(kContentHeight - 60);
    column->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(body);
    m_reset->setObjectName(QStringLiteral("relationPresetReset"));
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    m_cancel = new QPushButton(body);
    m_cancel->setObjectName(QStringLiteral("relationPresetCancel"));
    buttons->addWidget(m_cancel);
    m_save = new QPushButton(body);
    m_save->setObjectName(QStringLiteral("relationPresetSave"));
    m_save->setDefault(true);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    auto* frame = new QVBoxLayout(this);
    frame->addWidget(new AdaptiveDialogContent(kContentWidth, kContentHeight, body, this));
    resize(kContentWidth + 24, kContentHeight + 24);

    fillList();
    connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const QString name = item->data(Qt::UserRole).toString();
        if (item->checkState() == Qt::Checked)
            m_visible.insert(name);
        else
            m_visible.remove(name);
    });
    // A drag reorders only the rows of the list's model, so the order is read back here; otherwise
    // Save would keep the order from before the drag.
    connect(m_list->model(), &QAbstractItemModel::rowsMoved, this, [this] { readListOrder(); });
    connect(m_reset, &QPushButton::clicked, this, &RelationPresetEditorDialog::reset);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &RelationPresetEditorDialog::save);
    retranslate();
}

void RelationPresetEditorDialog::fillList() {
    // Without the blocker, setData below would raise itemChanged while the new item has no check
    // state yet; the handler would take it as unticked and drop the name from m_visible before the
    // tick is read from there.
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const QString& name : std::as_const(m_fieldOrder)) {
        auto* item = new QListWidgetItem(labelOf(m_child, name) + QLatin1Char('\n') + name, m_list);
        item->setData(Qt::UserRole, name);
        // ItemIsDropEnabled is left out, so a dragged entry lands between entries and not on one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(m_visible.contains(name) ? Qt::Checked : Qt::Unchecked);
    }
}

void RelationPresetEditorDialog::readListOrder() {
    QStringList order;
    for (int i = 0; i < m_list->count(); ++i) order << m_list->item(i)->data(Qt::UserRole).toString();
    m_fieldOrder = order;
}

// The target is the final place: moving 0 to 2 in [a, b, c] gives [b, c, a]. A place outside the
// list changes nothing.
void RelationPresetEditorDialog::moveColumn(int from, int to) {
    if (from < 0 || from >= m_fieldOrder.size() || to < 0 || to >= m_fieldOrder.size() || from == to) return;
    m_fieldOrder.move(from, to);
    fillList();
}

void RelationPresetEditorDialog::setTicked(const QString& column, bool ticked) {
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        // m_visible follows through the itemChanged handler, so it needs no update here.
        if (item->data(Qt::UserRole).toString() == column) item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

void RelationPresetEditorDialog::save() {
    ViewPreset::Changes changes;
    changes.columns = savedColumns(m_child, m_fieldOrder, m_visible);
    // Set before accept(), because accept() emits finished, and that is where the opener reads the
    // result.
    m_result = Result{m_preset.copyWith(changes)};
    accept();
}

void RelationPresetEditorDialog::reset() {
    // A Result without a preset asks for a reset, whereas an m_result that was never set means the
    // dialog was cancelled.
    m_result = Result{std::nullopt};
    accept();
}

void RelationPresetEditorDialog::retranslate() {
    setWindowTitle(tr("Columns"));
    m_reset->setText(tr("Reset"));
    m_cancel->setText(tr("Cancel"));
    m_save->setText(tr("Save"));
}

void RelationPresetEditorDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
}

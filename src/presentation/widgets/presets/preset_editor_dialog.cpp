/*
 * Turns a source preset into a draft made of a name and an ordered column list. The constructor
 * fills the list once from the source and the entity; from then on the list widget itself holds
 * the state, order in its rows and choice in its check boxes. Saving reads the rows back from top
 * to bottom, and the awaiting edit call hands the draft to its caller. Rows are identified by the
 * field name under kNameRole, not by their visible text.
 */
#include "presentation/widgets/presets/preset_editor_dialog.h"

#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

PresetEditorDialog::PresetEditorDialog(EntityMeta entity, ViewPreset source, bool isNew, QWidget* parent)
    : QDialog(parent), m_entity(std::move(entity)), m_source(std::move(source)), m_isNew(isNew) {
    setObjectName(QStringLiteral("presetEditorDialog"));
    setModal(true);
    resize(kWidth, kHeight);

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    m_nameLabel = new QLabel(PresetTexts::presetName());
    layout->addWidget(m_nameLabel);
    m_name = new QLineEdit(m_source.name());
    m_name->setPlaceholderText(PresetTexts::presetName());
    m_name->setToolTip(PresetTexts::presetName());
    layout->addWidget(m_name);

    m_list = new QListWidget;
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setWordWrap(false);
    // Known source columns come first, each once. The ticked list is copied before the other
    // fields are appended, so it marks just these. With source columns b, x, b and fields a, b, c
    // the order becomes b, a, c and b alone is ticked.
    QStringList order;
    for (const QString& column : m_source.columns())
        if (m_entity.hasField(column) && !order.contains(column)) order << column;
    const QStringList ticked = order;
    for (const FieldMeta& field : m_entity.fields)
        if (!order.contains(field.name)) order << field.name;
    for (const QString& name : order) {
        const FieldMeta& field = m_entity.field(name);
        auto* item = new QListWidgetItem((field.label.isEmpty() ? name : field.label) + QLatin1Char('\n') + name);
        item->setData(kNameRole, name);
        // Without Qt::ItemIsDropEnabled a dragged row can land only between rows; a drop onto a
        // row could otherwise overwrite that row.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(ticked.contains(name) ? Qt::Checked : Qt::Unchecked);
        m_list->addItem(item);
    }
    layout->addWidget(m_list, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(PresetTexts::cancel());
    m_cancel->setProperty("buttonStyle", QStringLiteral("text"));
    m_save = new QPushButton(PresetTexts::save());
    m_save->setProperty("buttonStyle", QStringLiteral("filled"));
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &PresetEditorDialog::_save);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 20, 24, 16);
    // The content size is the dialog size less the outer margins: 720 - 48 = 672 wide and 520 - 36
    // = 484 high. Change the margins and these numbers together.
    outer->addWidget(new AdaptiveDialogContent(kWidth - 48, kHeight - 36, body, this));
    applyNewName();
}

// Replaces the text only while it still equals the source's name, so a name the user typed
// survives a language change.
void PresetEditorDialog::applyNewName() {
    if (m_isNew && m_name->text() == m_source.name()) m_name->setText(PresetTexts::newPresetName());
}

void PresetEditorDialog::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        m_name->setPlaceholderText(PresetTexts::presetName());
        m_nameLabel->setText(PresetTexts::presetName());
        m_cancel->setText(PresetTexts::cancel());
        m_save->setText(PresetTexts::save());
        applyNewName();
    }
    QDialog::changeEvent(event);
}

QStringList PresetEditorDialog::fieldOrder() const {
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) out << m_list->item(i)->data(kNameRole).toString();
    return out;
}

void PresetEditorDialog::setTicked(const QString& field, bool ticked) {
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        if (item->data(kNameRole).toString() == field) item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// After the take the list is one shorter, so inserting at the target index gives the row that
// final position. Moving 0 to 2 in A, B, C, D leaves B, C, D and then B, C, A, D. Indexes out of
// range change nothing.
void PresetEditorDialog::moveRow(int from, int to) {
    if (from < 0 || from >= m_list->count() || to < 0 || to >= m_list->count() || from == to) return;
    QListWidgetItem* item = m_list->takeItem(from);
    m_list->insertItem(to, item);
}

// An empty name or no ticked field keeps the dialog open and leaves the draft unset. The draft is
// stored before accept(), so an accepted result comes with a draft.
void PresetEditorDialog::_save() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) return;
    QStringList columns;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        if (item->checkState() == Qt::Checked) columns << item->data(kNameRole).toString();
    }
    if (columns.isEmpty()) {
        showLoggedSnackBar(this, SnackBar(PresetTexts::chooseAtLeastOneField()));
        return;
    }
    m_draft = PresetDraft{name, columns};
    accept();
}

QCoro::Task<std::optional<PresetDraft>> PresetEditorDialog::edit(QWidget* parent, EntityMeta entity, ViewPreset source,
                                                                 bool isNew) {
    // The dialog may be destroyed during the wait, for instance with its parent, hence the
    // QPointer. The draft is copied out before deleteLater, as it lives in the dialog.
    auto* dialog = new PresetEditorDialog(std::move(entity), std::move(source), isNew, parent);
    const QPointer<PresetEditorDialog> watched(dialog);
    dialog->open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    if (!closed || !watched) co_return std::nullopt;
    std::optional<PresetDraft> draft = watched->result() == QDialog::Accepted ? watched->draft() : std::nullopt;
    watched->deleteLater();
    co_return draft;
}

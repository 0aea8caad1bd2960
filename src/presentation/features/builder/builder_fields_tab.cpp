/*
 * Builds the form list with its field palette, collections and search box, and reports user
 * actions as signals without changing the data itself. Data enters through setInputs, which stores
 * the inputs, merges them into the list model, rebuilds the collections and ends in applyLayout.
 * Palette and strip hold one button per template under the same index, and m_wide decides which of
 * the two is shown. Several signals go out through a zero timer, because their handling may
 * replace the widget that was clicked. The constructor has to create both button sets before
 * retranslate runs.
 */
#include "presentation/features/builder/builder_fields_tab.h"

#include "application/builder/form_items.h"
#include "presentation/features/builder/builder_field_labels.h"
#include "presentation/features/builder/compact_search_field.h"
#include "presentation/features/builder/entity_header.h"
#include "presentation/features/builder/form_items_model.h"
#include "presentation/features/builder/form_items_view.h"
#include "presentation/utils/modal_run.h"
#include "presentation/utils/style_icons.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using builder::FormItem;
using builder::FormItemKind;

namespace {

// The first two must both be met for the wide layout: the window's width and the tab's own.
// kHeaderSideBySide is compared with the width left for the header, not with the tab's width.
constexpr int kWideWindow = 720;
constexpr int kWideTab = 640;
constexpr int kPaletteWidth = 280;
constexpr int kHeaderSideBySide = 520;

QIcon templateIcon(const builder::FieldTemplate& t, const QStyle* style) {
    using K = builder::FieldTemplateKind;
    switch (t.kind) {
    case K::formula: return StyleIcons::standard(style, QStyle::SP_FileDialogInfoView);
    case K::button: return StyleIcons::standard(style, QStyle::SP_CommandLink);
    case K::layoutDivider: return StyleIcons::standard(style, QStyle::SP_ToolBarHorizontalExtensionButton);
    case K::layoutTab: return StyleIcons::standard(style, QStyle::SP_FileDialogNewFolder);
    case K::data: break;
    }
    return StyleIcons::standard(style, QStyle::SP_FileIcon);
}

QLabel* boldLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

BuilderFieldsTab::BuilderFieldsTab(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("builderFieldsTab"));
    m_stack = new QStackedLayout(this);

    m_empty = new QLabel(this);
    m_empty->setObjectName(QStringLiteral("fieldsTabEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_stack->addWidget(m_empty);

    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    auto* left = new QWidget(m_content);
    left->setMinimumWidth(280);
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header->setSpacing(8);
    m_entityHeader = new EntityHeader(left);
    m_search = new CompactSearchField(QString(), left);
    m_search->setObjectName(QStringLiteral("fieldsTabSearch"));
    m_header->addWidget(m_entityHeader, 1);
    m_header->addWidget(m_search);
    column->addLayout(m_header);
    connect(m_search, &QLineEdit::textChanged, this, &BuilderFieldsTab::fieldSearchChanged);

    auto* stripContent = new QWidget(left);
    auto* stripRow = new QHBoxLayout(stripContent);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(8);
    // The index is the template's position; the button reports it through createFieldRequested,
    // and retranslate uses it to find the button again.
    for (int i = 0; i < builder::fieldTemplates().size(); ++i) {
        QToolButton* entry = makePaletteEntry(i, stripContent);
        entry->setFixedSize(150, 46);
        stripRow->addWidget(entry);
        m_stripEntries << entry;
    }
    m_strip = new QScrollArea(left);
    m_strip->setObjectName(QStringLiteral("fieldsTabStrip"));
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setWidgetResizable(true);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidget(stripContent);
    m_strip->setFixedHeight(54);
    column->addWidget(m_strip);

    m_model = new FormItemsModel(this);
    m_list = new FormItemsView(m_model, left);
    m_list->setObjectName(QStringLiteral("fieldsTabFormList"));
    column->addWidget(m_list, 1);
    // Queued: the writes and the reload replace the list that reported.
    connect(m_model, &FormItemsModel::moveRequested, this, [this](int oldIndex, int newIndex) {
        // The zero timer has this tab as context, so nothing is emitted if the tab is destroyed
        // before it fires.
        QTimer::singleShot(0, this, [this, oldIndex, newIndex] { emit formItemsReordered(oldIndex, newIndex); });
    });
    connect(m_list, &FormItemsView::controlClicked, this,
            [this](int row, FormItemsView::Control control, QPoint globalPos) {
                // Copied out of the model's list, which a slot may replace. Rename and configure
                // are for rows that carry a relation, which they dereference.
                const FormItem item = m_model->items()[row];
                if (control == FormItemsView::Control::menu)
                    showItemMenu(row, globalPos);
                else if (control == FormItemsView::Control::rename)
                    emit renameRelationRequested(*item.relation);
                else if (control == FormItemsView::Control::configure)
                    emit editRelationDisplayFieldsRequested(*item.relation);
            });

    m_collectionsBlock = new QWidget(left);
    auto* block = new QVBoxLayout(m_collectionsBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(6);
    auto* line = new QFrame(m_collectionsBlock);
    line->setFrameShape(QFrame::HLine);
    line->setForegroundRole(QPalette::Mid);
    block->addWidget(line);
    m_collectionsTitle = boldLabel(m_collectionsBlock);
    block->addWidget(m_collectionsTitle);
    m_collections = new QListWidget(m_collectionsBlock);
    m_collections->setObjectName(QStringLiteral("fieldsTabCollections"));
    m_collections->setFixedHeight(120);
    block->addWidget(m_collections);
    column->addWidget(m_collectionsBlock);
    row->addWidget(left, 1);

    m_palette = new QWidget(m_content);
    m_palette->setObjectName(QStringLiteral("fieldsTabPalette"));
    m_palette->setFixedWidth(kPaletteWidth);
    auto* paletteColumn = new QVBoxLayout(m_palette);
    paletteColumn->setContentsMargins(0, 0, 0, 0);
    paletteColumn->setSpacing(4);
    m_paletteTitle = boldLabel(m_palette);
    paletteColumn->addWidget(m_paletteTitle);
    // Same templates and order as in the strip, so index i names the same template in both lists.
    for (int i = 0; i < builder::fieldTemplates().size(); ++i) {
        QToolButton* entry = makePaletteEntry(i, m_palette);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        entry->setMinimumHeight(32);
        paletteColumn->addWidget(entry);
        m_paletteEntries << entry;
    }
    paletteColumn->addStretch();
    row->addWidget(m_palette);
    m_stack->addWidget(m_content);

    retranslate();
    // Empty inputs select the empty page and return before applyLayout, which is why it is called
    // separately below.
    setInputs({});
    // Palette and strip are both in the layout until the first layout
    // picks one: together they would ask for more room than the page has.
    applyLayout();
}

// Makes one button for either place. Strip and palette share the object name for an index, so
// "paletteEntry0" exists twice and a search by name needs the right parent.
QToolButton* BuilderFieldsTab::makePaletteEntry(int index, QWidget* parent) {
    auto* entry = new QToolButton(parent);
    entry->setObjectName(QStringLiteral("paletteEntry%1").arg(index));
    entry->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    entry->setAutoRaise(true);
    entry->setIcon(templateIcon(builder::fieldTemplates()[index], style()));
    // Queued: the dialogs and the reload replace the tab that asked.
    connect(entry, &QToolButton::clicked, this,
            [this, index] { QTimer::singleShot(0, this, [this, index] { emit createFieldRequested(index); }); });
    return entry;
}

QList<QToolButton*> BuilderFieldsTab::paletteEntries() const { return m_wide ? m_paletteEntries : m_stripEntries; }

void BuilderFieldsTab::retranslate() {
    m_empty->setText(tr("Create a table to add fields."));
    m_search->setPlaceholderText(tr("Search fields"));
    m_collectionsTitle->setText(tr("Collections"));
    m_paletteTitle->setText(tr("Fields"));
    const QList<builder::FieldTemplate>& templates = builder::fieldTemplates();
    for (int i = 0; i < templates.size(); ++i) {
        const QString label = BuilderFieldLabels::builderTemplateLabel(templates[i]);
        m_paletteEntries[i]->setText(label);
        m_stripEntries[i]->setText(label);
        // 150 wide, or wider where the label needs it: the strip scrolls.
        m_stripEntries[i]->setFixedWidth(std::max(150, m_stripEntries[i]->sizeHint().width()));
    }
}

// Taken by value and moved in, so changeEvent can pass m_inputs itself.
void BuilderFieldsTab::setInputs(Inputs inputs) {
    m_inputs = std::move(inputs);
    // An entity with an empty key counts as no table.
    const bool hasTable = m_inputs.entity && !m_inputs.entity->entityKey.isEmpty();
    m_stack->setCurrentWidget(hasTable ? m_content : m_empty);
    if (!hasTable) {
        // The list is emptied so that no row of the former table can be edited or deleted while
        // the empty page shows.
        m_model->setItems({}, {}, {});
        return;
    }
    m_entityHeader->setEntity(*m_inputs.entity);
    // The box always shows the filter in force.
    if (m_search->text() != m_inputs.fieldSearch) {
        // Without the blocker, setText would emit textChanged and send the page its own filter
        // back as if the user had typed it.
        const QSignalBlocker blocker(m_search);
        m_search->setText(m_inputs.fieldSearch);
    }
    // A search of blanks alone counts as no search. While a real one is on, dragging is off, since
    // the reported move indexes are positions in the shown list.
    const bool searching = !m_inputs.fieldSearch.trimmed().isEmpty();
    m_model->setDraggable(!searching);
    m_list->setDragEnabled(!searching);
    m_list->setDragDropMode(searching ? QAbstractItemView::NoDragDrop : QAbstractItemView::InternalMove);
    m_model->setItems(builder::mergeFormItems(m_inputs.formFieldItems, m_inputs.formActions, m_inputs.relations,
                                              m_inputs.formRelationItems, m_inputs.fieldSearch),
                      m_inputs.formulaFields, m_inputs.lookupTitles);
    rebuildCollections();
    // The collections block depends on the relations just stored, so its visibility is worked out
    // again.
    applyLayout();
}

void BuilderFieldsTab::rebuildCollections() {
    m_collections->clear();
    for (const builder::RelationRow& relation : m_inputs.relations) {
        auto* item = new QListWidgetItem(m_collections);
        auto* rowWidget = new QWidget(m_collections);
        auto* line = new QHBoxLayout(rowWidget);
        line->setContentsMargins(6, 2, 6, 2);
        auto* icon = new QLabel(rowWidget);
        icon->setPixmap(StyleIcons::standard(style(), QStyle::SP_FileDialogListView).pixmap(18, 18));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto* name = new QLabel(relation.name, rowWidget);
        auto* sub = new QLabel(rowWidget);
        sub->setObjectName(QStringLiteral("collectionSubtitle"));
        const QString fields =
            relation.displayFields.isEmpty() ? tr("Auto") : relation.displayFields.join(QStringLiteral(", "));
        // A child orders with foreign key client_id and no display fields reads "from orders
        // (client_id) • fields: Auto".
        sub->setText(tr("from ") + relation.childEntity + QStringLiteral(" (") + relation.foreignKeyInChild +
                     tr(") • fields: ") + fields);
        QPalette muted = sub->palette();
        muted.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
        sub->setPalette(muted);
        // Ignored makes the layout disregard the texts' natural width, so a long name is cut and
        // does not widen the row.
        for (QLabel* l : {name, sub}) l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(name);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        auto* rename = new QToolButton(rowWidget);
        rename->setObjectName(QStringLiteral("collectionRename"));
        rename->setAutoRaise(true);
        rename->setIcon(StyleIcons::standard(style(), QStyle::SP_FileDialogContentsView));
        rename->setToolTip(tr("Rename collection"));
        auto* fieldsButton = new QToolButton(rowWidget);
        fieldsButton->setObjectName(QStringLiteral("collectionDisplayFields"));
        fieldsButton->setAutoRaise(true);
        fieldsButton->setIcon(StyleIcons::standard(style(), QStyle::SP_FileDialogDetailedView));
        fieldsButton->setToolTip(tr("Display fields for collection"));
        line->addWidget(rename);
        line->addWidget(fieldsButton);
        // The relation is captured by copy, because a rebuild or new inputs may come before the
        // timer fires. The timer also lets the click finish before a rebuild removes this button.
        connect(rename, &QToolButton::clicked, this, [this, relation] {
            QTimer::singleShot(0, this, [this, relation] { emit renameRelationRequested(relation); });
        });
        connect(fieldsButton, &QToolButton::clicked, this, [this, relation] {
            QTimer::singleShot(0, this, [this, relation] { emit editRelationDisplayFieldsRequested(relation); });
        });
        // The item itself has no text, so its height must be set by hand to make room for the row
        // widget.
        item->setSizeHint(QSize(0, 44));
        m_collections->setItemWidget(item, rowWidget);
    }
}

void BuilderFieldsTab::applyLayout() {
    const QWidget* top = window();
    // Both widths must reach their limit: a 600 wide tab in a 1000 wide window is narrow, and so
    // is a 700 wide tab filling a 700 wide window.
    m_wide = (top ? top->width() : width()) >= kWideWindow && width() >= kWideTab;
    m_palette->setVisible(m_wide);
    m_strip->setVisible(!m_wide);
    m_collectionsBlock->setVisible(m_wide && !m_inputs.relations.isEmpty());
    // 36 is the two 12 margins plus the 12 gap to the palette, 24 the margins alone. A wide tab of
    // 800 leaves 484 for the header and stacks it; a narrow one of 600 leaves 576 and keeps it in
    // a row.
    const int headerWidth = m_wide ? width() - kPaletteWidth - 36 : width() - 24;
    if (headerWidth >= kHeaderSideBySide) {
        m_header->setDirection(QBoxLayout::LeftToRight);
        // A header width of 600 gives the search box 270; from 800 on it stays at 360.
        m_search->setFixedWidth(std::clamp(int(headerWidth * 0.45), 220, 360));
    } else {
        m_header->setDirection(QBoxLayout::TopToBottom);
        // setFixedWidth sets both limits, so both are released here to let the box fill the
        // column.
        m_search->setMinimumWidth(0);
        m_search->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void BuilderFieldsTab::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void BuilderFieldsTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // The subtitles and tooltips of the collection rows are translated while being built, so
        // setInputs has to run again.
        setInputs(m_inputs);
    }
}

void BuilderFieldsTab::editItem(int row) {
    // The call may arrive through a timer after the list has shrunk, so the row is checked at this
    // point.
    if (row < 0 || row >= m_model->rowCount()) return;
    // The copy keeps the second kind check valid if the first signal's handler replaces the list.
    // Kinds other than field and action emit nothing.
    const FormItem item = m_model->items()[row];
    if (item.kind == FormItemKind::field) emit editFieldRequested(*item.field);
    if (item.kind == FormItemKind::action) emit editFormActionRequested(*item.action);
}

void BuilderFieldsTab::deleteItem(int row) {
    if (row < 0 || row >= m_model->rowCount()) return;
    // Deletion is merely requested here; the shown list changes when new inputs arrive.
    const FormItem item = m_model->items()[row];
    if (item.kind == FormItemKind::field) emit deleteFieldRequested(*item.field);
    if (item.kind == FormItemKind::action) emit deleteFormActionRequested(*item.action);
}

void BuilderFieldsTab::showItemMenu(int row, QPoint globalPos) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("formItemMenu"));
    // The order counts: the choice is compared by position, 0 for Edit and 1 for Delete.
    menu->addAction(tr("Edit"));
    menu->addAction(tr("Delete"));
    // None also when the tab went while the menu was shown.
    const std::optional<int> chosen = ModalRun::choose(menu, globalPos);
    // Queued: the dialogs and the reload replace the list that asked.
    if (chosen == 0) QTimer::singleShot(0, this, [this, row] { editItem(row); });
    if (chosen == 1) QTimer::singleShot(0, this, [this, row] { deleteItem(row); });
}

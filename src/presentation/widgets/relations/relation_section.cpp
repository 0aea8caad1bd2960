/*
 * Builds the header and grid of one relation and turns button clicks into calls on the host. Add,
 * attach and the column editor take their rules from the relation's settings, fixed at
 * construction, while a parent field's value is read from the open record at the moment of the
 * click. Editing columns ends in the host's preset store, followed by two refresh signals that
 * make the grids read again. Preset store failures are shown as a toast and leave the grids as
 * they are.
 */
#include "presentation/widgets/relations/relation_section.h"

#include "data/sqlite/error_text.h"
#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/utils/start_reported.h"
#include "presentation/widgets/relations/relation_grid.h"
#include "presentation/widgets/relations/relation_preset_editor_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kGapBeforeGrid = 6;
constexpr int kGapAfterGrid = 16;

// Icon and tooltip are left to retranslate(), which sets them again whenever the language or
// palette changes.
QToolButton* headerButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    return button;
}

}  // namespace

RelationSection::RelationSection(RelationsHost& controller, EntityMeta parentMeta, CollectionRelationMeta relation,
                                 SqlValue parentKey, QWidget* parent)
    : QWidget(parent), m_controller(controller), m_parentMeta(std::move(parentMeta)), m_relation(std::move(relation)),
      m_parentKey(std::move(parentKey)) {
    setObjectName(QStringLiteral("relationSection:") + QString::number(m_relation.id));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setSpacing(2);
    m_title = new QLabel(m_relation.name, this);
    m_title->setObjectName(QStringLiteral("relationSectionTitle"));
    QFont font = m_title->font();
    font.setBold(true);
    m_title->setFont(font);
    // With the Ignored policy a long relation name does not widen the form; the title takes
    // whatever the buttons leave, down to 40 px.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(40);
    header->addWidget(m_title, 1);
    m_columns = headerButton(QStringLiteral("relationSectionColumns"), this);
    header->addWidget(m_columns);
    m_add = headerButton(QStringLiteral("relationSectionAdd"), this);
    header->addWidget(m_add);
    m_attach = headerButton(QStringLiteral("relationSectionAttach"), this);
    // Attaching is offered where Add would make a child of this parent.
    m_attach->setVisible(m_relation.allowAdd && !m_relation.addActionId && !m_relation.via);
    header->addWidget(m_attach);
    column->addLayout(header);
    column->addSpacing(kGapBeforeGrid);
    m_grid = new RelationGrid(m_controller, m_parentMeta.entityKey, m_relation, m_parentKey, this);
    column->addWidget(m_grid);
    column->addSpacing(kGapAfterGrid);

    // With allowAdd set, a relation through a link entity enables Add only if it has an add
    // action; without a link entity Add is enabled either way.
    m_add->setEnabled(m_relation.allowAdd && (m_relation.addActionId || !m_relation.via));
    connect(m_columns, &QToolButton::clicked, this, &RelationSection::editColumns);
    connect(m_add, &QToolButton::clicked, this, &RelationSection::add);
    connect(m_attach, &QToolButton::clicked, this, &RelationSection::attach);
    retranslate();
}

void RelationSection::bumpLocalRefresh() {
    ++m_localRefresh;
    m_grid->bumpLocalRefresh();
}

void RelationSection::add() {
    // add() is public and can be called without a click, so the button's state is checked here as
    // well.
    if (!m_add->isEnabled()) return;
    if (m_relation.addActionId) {
        startReported(this, m_controller.runFormAction(*m_relation.addActionId));
        return;
    }
    if (m_relation.via) return;
    SqlValue parentValue = m_parentKey;
    if (m_relation.parentField) {
        // The value comes from the record as loaded now, not from m_parentKey. No loaded record, a
        // null or a blank text all stop here with the message, while a number 0 goes through as a
        // value.
        const std::optional<SqlRow> record = m_controller.recordView().detailRecord;
        parentValue = record ? record->value(*m_relation.parentField) : SqlValue();
        if (parentValue.isNull() || (parentValue.isText() && parentValue.toText().trimmed().isEmpty())) {
            m_controller.toast(m_controller.saveRecordFirstText());
            return;
        }
    }
    startReported(this,
                  m_controller.createRelatedRecord(m_relation.childEntity, m_relation.foreignKeyInChild, parentValue));
}

void RelationSection::attach() {
    // isHidden() reflects the setVisible call in the constructor, so this test holds even while
    // the form around the section is not on screen; isVisible() would not.
    if (m_attach->isHidden()) return;
    startReported(this, m_controller.attachExistingChild(m_relation, m_parentKey, this));
}

void RelationSection::editColumns() {
    // One editor at a time. The QPointer turns null by itself when the closed dialog is deleted,
    // which allows the next one to open.
    if (m_editor) return;
    const auto found = m_controller.registry().constFind(m_relation.childEntity);
    // A child entity that is not in the registry has no fields to offer, so no editor opens.
    if (found == m_controller.registry().constEnd()) return;
    const EntityMeta child = found.value();
    const QString scope = m_grid->scopeKey();
    ViewPreset preset;
    try {
        // When the scope has no stored preset, the host makes one from the relation's fixed
        // columns and totals, so the editor has a preset to start from in both cases.
        preset = m_controller.scopedPreset(scope, child, m_relation.fixedPreset.columns, m_relation.fixedPreset.totals);
    } catch (const std::exception& error) {
        m_controller.toast(errorText(error));
        return;
    }
    m_editor = new RelationPresetEditorDialog(child, preset, this);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    RelationPresetEditorDialog* editor = m_editor;
    // The dialog is still alive in this handler, since WA_DeleteOnClose defers the deletion to the
    // event loop.
    connect(editor, &QDialog::finished, this, [this, editor] {
        const std::optional<RelationPresetEditorDialog::Result> outcome = editor->result();
        // Cancel leaves no result, so nothing is stored and no grid reloads.
        if (!outcome) return;
        try {
            if (outcome->preset)
                m_controller.storePreset(*outcome->preset);
            else
                m_controller.resetScopedPreset(m_grid->scopeKey());
        } catch (const std::exception& error) {
            m_controller.toast(errorText(error));
            // Returning before the bumps keeps the rows shown when the preset could not be stored
            // or reset.
            return;
        }
        // The host's counter reaches the sections that follow the record view, and the local one
        // makes this section's own grid read everything again. Both come after the store, so the
        // reads find the new preset.
        m_controller.bumpRelationsRefresh();
        bumpLocalRefresh();
    });
    // open() returns at once, so the outcome is handled only in the finished handler above.
    editor->open();
}

void RelationSection::retranslate() {
    // Icons are drawn in the palette's text colour, so a palette change needs this method as much
    // as a language change does.
    const QColor color = palette().color(QPalette::ButtonText);
    m_columns->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::table, color, 18));
    m_columns->setToolTip(tr("Fields"));
    const bool search = m_relation.addActionId.has_value();
    m_add->setIcon(EntityBrowserIcons::icon(search ? EntityBrowserIcons::Kind::search : EntityBrowserIcons::Kind::plus,
                                            color, 18));
    m_add->setToolTip(search ? tr("Search") : tr("Add"));
    m_attach->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::search, color, 18));
    m_attach->setToolTip(tr("Find and attach"));
}

// m_attach is the last of the three buttons to be created, so once it is set, retranslate() can
// use them all.
void RelationSection::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The palette may change while the section is being built.
    if ((event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange) && m_attach) retranslate();
}

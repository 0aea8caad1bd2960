/*
 * Shows one record beside the browser page and passes the user's wishes to go back, delete or
 * close to the callbacks in m_actions. New state arrives whole through setInputs(), and refresh()
 * derives the header, the visible body page and the relations block from m_inputs. setController()
 * adds the relations block later, so refresh() has to work with and without it. Theme and language
 * changes go through retranslate(), which ends in refresh() because the badge's text and colour
 * are set there.
 */
#include "presentation/widgets/detail_panel/detail_panel.h"

#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/record_activity_indicator.h"
#include "presentation/widgets/record_form/dynamic_form.h"
#include "presentation/widgets/relations/relation_section.h"
#include "presentation/widgets/relations/relations_block.h"
#include "presentation/widgets/relations/relations_host.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QDialog>
#include <algorithm>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The badge's orange, per theme.
const QColor kBadgeOnDark(0xFF, 0xB7, 0x4D);
const QColor kBadgeOnLight(0xEF, 0x6C, 0x00);
constexpr int kRelationsGap = 14;
constexpr int kConfirmWidth = 400;

// Lightness runs from 0 to 255, so a window grey of 40 counts as dark and one of 240 as light.
bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor badgeColor(const QPalette& palette) { return isDark(palette) ? kBadgeOnDark : kBadgeOnLight; }

// The delete icon's red, readable on either theme.
QColor deleteColor(const QPalette& palette) {
    return isDark(palette) ? QColor(0xEF, 0x9A, 0x9A) : QColor(0xC6, 0x28, 0x28);
}

QToolButton* headerButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    return button;
}

}  // namespace

DetailPanel::DetailPanel(RecordFormHost& host, Actions actions, QWidget* parent)
    : QWidget(parent), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("detailPanel"));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    // The pane lies over the page: a line marks its left edge.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* edge = new QFrame(this);
    edge->setFrameShape(QFrame::VLine);
    edge->setFixedWidth(1);
    outer->addWidget(edge);
    auto* column = new QVBoxLayout;
    outer->addLayout(column, 1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(6);
    m_back = headerButton(QStringLiteral("detailPanelBack"), header);
    row->addWidget(m_back);
    m_title = new QLabel(header);
    m_title->setObjectName(QStringLiteral("detailPanelTitle"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_title->setFont(titleFont);
    // With the Ignored policy the text's own width does not count in the layout, so a long title
    // cannot widen the pane and setting an elided text does not change the width it was cut for.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title->setMinimumWidth(40);
    // The cut depends on the label's real width, so eventFilter() cuts the title again whenever
    // the label is resized.
    m_title->installEventFilter(this);
    row->addWidget(m_title, 1);
    // The empty label and the light colour are placeholders; refresh() sets the real ones before
    // it matters that the badge is visible.
    m_badge = new RecordActivityIndicator(false, QString(), kBadgeOnLight, header);
    m_badge->setObjectName(QStringLiteral("detailPanelBadge"));
    row->addWidget(m_badge);
    m_delete = headerButton(QStringLiteral("detailPanelDelete"), header);
    row->addWidget(m_delete);
    m_close = headerButton(QStringLiteral("detailPanelClose"), header);
    row->addWidget(m_close);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto* body = new QWidget(this);
    m_body = new QStackedLayout(body);
    body->setContentsMargins(12, 8, 12, 8);
    auto* progressPage = new QWidget(body);
    auto* progressLayout = new QVBoxLayout(progressPage);
    auto* bar = new QProgressBar(progressPage);
    // An empty range makes the bar show endless activity instead of a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    progressLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_progress = progressPage;
    m_progress->setObjectName(QStringLiteral("detailPanelProgress"));
    m_body->addWidget(m_progress);
    m_noData = new QLabel(body);
    m_noData->setObjectName(QStringLiteral("detailPanelNoData"));
    m_noData->setAlignment(Qt::AlignCenter);
    m_body->addWidget(m_noData);
    m_scroll = new QScrollArea(body);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is resized to the viewport's width, so scrolling is meant to be vertical only.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_form = new DynamicForm(host);
    stack->addWidget(m_form);
    // Besides spacing the form from the relations block, this widget marks where setController()
    // inserts the block. changeEvent() also takes its existence as the sign that the widgets used
    // by retranslate() are built, so create it after them.
    m_relationsGap = new QWidget(content);
    m_relationsGap->setFixedHeight(kRelationsGap);
    m_relationsGap->hide();
    stack->addWidget(m_relationsGap);
    stack->addStretch(1);
    m_scroll->setWidget(content);
    m_body->addWidget(m_scroll);
    column->addWidget(body, 1);

    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_actions.goBack) m_actions.goBack();
    });
    connect(m_delete, &QToolButton::clicked, this, &DetailPanel::confirmDelete);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_actions.close) m_actions.close();
    });
    retranslate();
    refresh();
}

DetailPanel::~DetailPanel() = default;

void DetailPanel::setInputs(DetailPanelInputs inputs) {
    m_inputs = std::move(inputs);
    refresh();
}

void DetailPanel::closeRecord() { m_form->closeRecord(); }

// Can run at any time after construction and repeats safely, since it works from m_inputs as a
// whole and does not depend on what was shown before.
void DetailPanel::refresh() {
    m_back->setVisible(m_inputs.canGoBack);
    elideTitle();
    const bool activity = m_inputs.editedElsewhere || m_inputs.viewedElsewhere;
    m_badge->setVisible(activity);
    if (activity) {
        // Editing outranks viewing: with both flags set the badge reads "Someone editing".
        m_badge->setEditing(m_inputs.editedElsewhere);
        m_badge->setColor(badgeColor(palette()));
        m_badge->setLabel(m_inputs.editedElsewhere ? tr("Someone editing") : tr("Also viewing"));
    }
    m_delete->setEnabled(m_inputs.record.has_value() && !m_inputs.editedElsewhere && !m_inputs.writesPaused);
    // Loading is tested first, so the progress page shows even if the inputs still carry a record.
    if (m_inputs.loading) {
        m_body->setCurrentWidget(m_progress);
    } else if (!m_inputs.record) {
        m_body->setCurrentWidget(m_noData);
    } else {
        // The form gets new inputs only when it is about to be shown; while loading or without a
        // record it keeps its earlier ones. The fourth value is true for either reason to block
        // editing, the last one for a pause alone: a record edited elsewhere without a pause gives
        // true and false.
        m_form->setInputs({m_inputs.meta, *m_inputs.record, m_inputs.formRefresh,
                           m_inputs.editedElsewhere || m_inputs.writesPaused, m_inputs.writesPaused});
        m_body->setCurrentWidget(m_scroll);
    }
    if (m_relations) {
        // While loading or without a record the block gets no selection, so it is not handed the
        // controller's selected id. m_controller needs no null check here because setController()
        // sets it before it creates m_relations.
        const std::optional<SqlValue> selected =
            m_inputs.loading || !m_inputs.record ? std::nullopt : m_controller->recordView().selectedId;
        m_relations->setInputs(m_inputs.meta, RelationsBlock::unplacedRelations(m_inputs.meta), selected);
        // Asks whether the block would show if its parent did. isVisible() would be false while
        // the whole panel is hidden and would wrongly hide the gap.
        m_relationsGap->setVisible(m_relations->isVisibleTo(m_relations->parentWidget()));
    }
}

void DetailPanel::setController(RelationsHost* controller) {
    // The first controller stays for the panel's lifetime; null and later calls are ignored, so
    // there is never a second relations block.
    if (m_controller || !controller) return;
    m_controller = controller;
    // The cast relies on the constructor having given the scroll content a QVBoxLayout; change
    // both together.
    auto* stack = static_cast<QVBoxLayout*>(m_relationsGap->parentWidget()->layout());
    m_relations = new RelationsBlock(*controller, m_relationsGap->parentWidget());
    // The form is at 0, the gap at 1 and the stretch at 2, so the block goes in at 2 and the
    // stretch moves to 3, still filling the space at the bottom.
    stack->insertWidget(stack->indexOf(m_relationsGap) + 1, m_relations);
    // The factory keeps the bare controller pointer, so the controller must outlive any use the
    // form makes of it.
    m_form->setRelationSectionFactory(
        [controller](const EntityMeta& parentMeta, const CollectionRelationMeta& relation, const SqlValue& parentId,
                     int) -> QWidget* { return new RelationSection(*controller, parentMeta, relation, parentId); });
    refresh();
}

void DetailPanel::elideTitle() {
    const int width = std::max(0, m_title->width());
    // Cuts from the full title in the inputs, not from the label's text, so a title shortened in a
    // narrow pane grows back when the pane widens.
    m_title->setText(m_title->fontMetrics().elidedText(m_inputs.title, Qt::ElideRight, width));
    m_title->setToolTip(m_inputs.title);
}

void DetailPanel::confirmDelete() {
    // The method is public, so it checks the button's state itself and not just through the click.
    // m_confirm allows one dialog at a time and becomes null when the closed dialog is deleted,
    // after which the question can be asked again.
    if (m_confirm || !m_delete->isEnabled()) return;
    m_confirm = new QDialog(this);
    m_confirm->setObjectName(QStringLiteral("detailPanelDeleteConfirmation"));
    m_confirm->setAttribute(Qt::WA_DeleteOnClose);
    m_confirm->setWindowTitle(tr("Delete record?"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new QLabel(tr("Delete record?"));
    title->setObjectName(QStringLiteral("detailPanelConfirmTitle"));
    QFont font = title->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    title->setFont(font);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* text = new QLabel(tr("This action cannot be undone."));
    text->setObjectName(QStringLiteral("detailPanelConfirmText"));
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* no = new QPushButton(tr("Cancel"));
    no->setObjectName(QStringLiteral("detailPanelCancelDelete"));
    no->setProperty("buttonStyle", QStringLiteral("text"));
    buttons->addWidget(no);
    auto* yes = new QPushButton(tr("Delete"));
    yes->setObjectName(QStringLiteral("detailPanelConfirmDelete"));
    yes->setProperty("buttonStyle", QStringLiteral("filled"));
    yes->setDefault(true);
    buttons->addWidget(yes);
    column->addLayout(buttons);
    auto* outer = new QVBoxLayout(m_confirm);
    outer->setContentsMargins(24, 20, 24, 16);
    outer->addWidget(new AdaptiveDialogContent(kConfirmWidth, std::nullopt, body, m_confirm));
    connect(no, &QPushButton::clicked, m_confirm, &QDialog::reject);
    connect(yes, &QPushButton::clicked, m_confirm, &QDialog::accept);
    // The callback hangs on accepted, so Cancel, Escape and closing the window leave the record
    // alone.
    connect(m_confirm, &QDialog::accepted, this, [this] {
        if (m_actions.deleteRecord) m_actions.deleteRecord();
    });
    // The extra 48 are the left and right margins of 24 each, so the content gets its 400 pixels
    // even when the size hint is narrower.
    m_confirm->resize(std::max(m_confirm->sizeHint().width(), kConfirmWidth + 48), m_confirm->sizeHint().height());
    // open() returns at once; the outcome arrives through the signal connected above.
    m_confirm->open();
}

void DetailPanel::retranslate() {
    // The icons are painted in fixed colours taken from the palette, so they must be made anew
    // when the theme changes.
    const QColor color = palette().color(QPalette::ButtonText);
    m_back->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::back, color));
    m_back->setToolTip(tr("Back"));
    m_delete->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::trash, deleteColor(palette())));
    m_delete->setToolTip(tr("Delete"));
    m_close->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::close, color));
    m_close->setToolTip(tr("Close"));
    m_noData->setText(tr("No data"));
    refresh();
}

bool DetailPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_title && event->type() == QEvent::Resize) elideTitle();
    // The event is passed on, so the title label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void DetailPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    // The badge colour follows the theme; the palette also changes while
    // the panel is being built.
    if (event->type() == QEvent::PaletteChange && m_relationsGap) retranslate();
}

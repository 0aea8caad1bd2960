/*
 * Shows stored presets and templates side by side, or as two tabs in a narrow window, and runs the
 * actions on them. The load method reads both lists from the service into members, and rebuild
 * turns them into rows or shows the spinner or failure page instead. Clicks start coroutines that
 * ask through prompts, call the service, and then close the dialog with a preset id or load again.
 * The dialog can be closed or destroyed while a prompt is open, so the action coroutines check
 * that it is still shown before they go on to use its members.
 */
#include "presentation/widgets/presets/preset_manager_dialog.h"

#include "application/db/db_gate_state.h"
#include "application/presets/preset_service.h"
#include "data/sqlite/error_text.h"
#include "presentation/widgets/presets/preset_editor_dialog.h"
#include "presentation/widgets/presets/preset_prompt.h"
#include "presentation/widgets/presets/preset_texts.h"
#include "presentation/utils/clear_layout.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Dynamic property keys. The first marks a label whose text eventFilter shortens; the second gives
// a row or drag handle its position in the list.
constexpr const char* kFullText = "fullText";
constexpr const char* kRowIndex = "rowIndex";

// A plain and a filled button.
QList<PresetPrompt::Button> choice(const QString& plain, const QString& filled) {
    // The order fixes the answers the callers test: 0 for the plain button, 1 for the filled one.
    // Swapping them would make a cancelled deletion go ahead.
    return {PresetPrompt::Button{plain, false}, PresetPrompt::Button{filled, true}};
}

QList<PresetPrompt::Button> okOnly() { return {PresetPrompt::Button{PresetTexts::ok(), true}}; }

// False for a destroyed dialog, whose QPointer is null, and for one that is closed already, so a
// late answer starts no work on it.
bool stillShown(const QPointer<PresetManagerDialog>& dialog) { return dialog && dialog->isVisible(); }

// Keeps the list order, so an index chosen among the names also fits the list passed in.
QStringList namesOf(const QList<ViewPreset>& list) {
    QStringList out;
    for (const ViewPreset& p : list) out << p.name();
    return out;
}

// One line, cut with an ellipsis when it does not fit (see eventFilter).
QLabel* elidedLabel(const QString& text) {
    // The full text is kept as a property because the visible text is replaced by its cut form.
    // The Ignored policy and the minimum of 1 let the label become narrower than its text;
    // otherwise a long name would dictate the row's width. The caller has to install the event
    // filter, or the text is not shortened.
    auto* label = new QLabel(text);
    label->setProperty(kFullText, text);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label->setMinimumWidth(1);
    return label;
}

QToolButton* iconButton(QStyle::StandardPixmap glyph, const QString& tip, QWidget* owner) {
    // The owner only lends its style here; the button has no parent until it is added to a layout.
    auto* button = new QToolButton;
    button->setIcon(owner->style()->standardIcon(glyph));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

QFrame* line(QFrame::Shape shape) {
    auto* frame = new QFrame;
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Sunken);
    return frame;
}

QScrollArea* scrolling(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

}  // namespace

PresetManagerDialog::PresetManagerDialog(EntityMeta entity, PresetService repo, ViewPreset activePreset,
                                         QWidget* parent)
    : QDialog(parent), m_entity(std::move(entity)), m_repo(repo), m_active(std::move(activePreset)) {
    setObjectName(QStringLiteral("presetManagerDialog"));
    setWindowTitle(PresetTexts::presets());
    setModal(true);
    // The size comes from the parent's window, else from the screen, else from a fixed 1024 by
    // 768. Narrow or wide is settled once, here, and later window changes do not switch it. The
    // resize must precede the code below, which reads width() and height().
    const QSize window =
        parent ? parent->window()->size()
               : (QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->size() : QSize(1024, 768));
    m_narrow = narrowFor(window);
    resize(sizeFor(window));

    auto* frame = new QWidget;
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 16, 0, 12);
    auto* title = new QLabel(PresetTexts::presets());
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    title->setFont(titleFont);
    title->setContentsMargins(24, 0, 24, 8);
    layout->addWidget(title);

    m_body = new QStackedWidget;
    m_spinner = new QWidget;
    auto* spinnerLayout = new QVBoxLayout(m_spinner);
    auto* bar = new QProgressBar;
    // A range from 0 to 0 turns the bar into a busy indicator, as the duration is unknown.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setMaximumWidth(160);
    spinnerLayout->addWidget(bar, 0, Qt::AlignCenter);
    m_body->addWidget(m_spinner);

    m_failure = new QWidget;
    auto* failureLayout = new QVBoxLayout(m_failure);
    failureLayout->addStretch(1);
    m_failureText = new QLabel;
    m_failureText->setWordWrap(true);
    m_failureText->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(m_failureText);
    m_retry = new QPushButton(PresetTexts::retry());
    m_retry->setProperty("buttonStyle", QStringLiteral("outlined"));
    failureLayout->addWidget(m_retry, 0, Qt::AlignCenter);
    failureLayout->addStretch(1);
    m_body->addWidget(m_failure);
    connect(m_retry, &QPushButton::clicked, this, &PresetManagerDialog::load);

    m_presetsList = new QWidget;
    m_presetsLayout = new QVBoxLayout(m_presetsList);
    m_presetsLayout->setContentsMargins(16, 0, 16, 0);
    m_presetsLayout->setSpacing(0);
    m_templatesColumn = new QWidget;
    auto* templatesOuter = new QVBoxLayout(m_templatesColumn);
    templatesOuter->setContentsMargins(0, 0, 0, 0);
    auto* templatesHeader = new QLabel(PresetTexts::templates());
    templatesHeader->setContentsMargins(16, 4, 16, 4);
    templatesOuter->addWidget(templatesHeader);
    if (!m_narrow) templatesOuter->addWidget(line(QFrame::HLine));
    auto* templatesList = new QWidget;
    m_templatesLayout = new QVBoxLayout(templatesList);
    m_templatesLayout->setContentsMargins(16, 0, 16, 0);
    m_templatesLayout->setSpacing(0);
    templatesOuter->addWidget(scrolling(templatesList), 1);

    // Both branches set m_content, the page that rebuild brings up. The row layouts are the same
    // objects either way, so filling them needs no knowledge of the branch taken.
    if (m_narrow) {
        m_tabs = new QTabWidget;
        m_tabs->addTab(scrolling(m_presetsList), PresetTexts::presets());
        m_tabs->addTab(m_templatesColumn, PresetTexts::templates());
        m_content = m_tabs;
    } else {
        m_content = new QWidget;
        auto* row = new QHBoxLayout(m_content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(scrolling(m_presetsList), 1);
        row->addWidget(line(QFrame::VLine));
        m_templatesColumn->setFixedWidth(templatesColumnWidth(width()));
        row->addWidget(m_templatesColumn);
    }
    m_body->addWidget(m_content);
    layout->addWidget(m_body, 1);

    layout->addWidget(line(QFrame::HLine));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 8, 24, 0);
    footer->addStretch(1);
    m_close = new QPushButton(PresetTexts::close());
    m_close->setProperty("buttonStyle", QStringLiteral("text"));
    m_new = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogNewFolder), PresetTexts::newPreset());
    m_new->setProperty("buttonStyle", QStringLiteral("filled"));
    footer->addWidget(m_close);
    footer->addWidget(m_new);
    layout->addLayout(footer);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_new, &QPushButton::clicked, this, [this] { start(create()); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new AdaptiveDialogContent(width(), height(), frame, this));

    // Must come last: it switches the pages and fills the row layouts created above.
    load();
}

// Leaves a gap of 16 and 48 around the dialog, then clamps to the range of the layout kind. A
// window of 1024 by 768 gives 1008 by 720 first; if 1008 counts as wide, the result is 980 by 620.
// A window 390 wide gives 374, which stays 374 when it counts as narrow.
QSize PresetManagerDialog::sizeFor(QSize window) {
    const int w = std::clamp(window.width() - 16, 280, 2000);
    const int h = std::clamp(window.height() - 48, 260, 2000);
    const int width = w < kNarrowBelow ? std::clamp(w, 340, 420) : std::clamp(w, 860, 980);
    return {width, std::clamp(h, 360, 620)};
}

// Uses the same clamped width as sizeFor, so the layout kind and the dialog size agree. Change
// both expressions together.
bool PresetManagerDialog::narrowFor(QSize window) { return std::clamp(window.width() - 16, 280, 2000) < kNarrowBelow; }

// About a third of the dialog, within 280 to 360: a width of 980 gives 333 (333.2 cut), and 860
// gives 292.
int PresetManagerDialog::templatesColumnWidth(int dialogWidth) {
    return std::clamp(static_cast<int>(dialogWidth * 0.34), 280, 360);
}

QCoro::Task<std::optional<qint64>> PresetManagerDialog::open(QWidget* parent, EntityMeta entity, PresetService repo,
                                                             ViewPreset activePreset) {
    // The dialog is allocated on the heap and outlives this call's suspension; a parent may delete
    // it meanwhile, which the QPointer reveals. Dismissing it leaves no chosen id, so the caller
    // gets none.
    auto* dialog = new PresetManagerDialog(std::move(entity), repo, std::move(activePreset), parent);
    const QPointer<PresetManagerDialog> watched(dialog);
    // The qualified name is needed because the static open of this class hides QDialog's.
    dialog->QDialog::open();
    const std::optional<int> closed = co_await DialogFinished(dialog);
    if (!closed || !watched) co_return std::nullopt;
    const std::optional<qint64> id = watched->chosenId();
    watched->deleteLater();
    co_return id;
}

QString PresetManagerDialog::errorText() const { return m_error.value_or(QString()); }

// The closing stretch item has no widget and is skipped, so positions here match those in
// m_presets.
QList<QWidget*> PresetManagerDialog::presetRows() const {
    QList<QWidget*> out;
    for (int i = 0; i < m_presetsLayout->count(); ++i)
        if (QWidget* w = m_presetsLayout->itemAt(i)->widget()) out << w;
    return out;
}

// The label shown for an empty list is a widget too, but it lacks the row index property and is
// left out.
QList<QWidget*> PresetManagerDialog::templateRows() const {
    QList<QWidget*> out;
    for (int i = 0; i < m_templatesLayout->count(); ++i)
        if (QWidget* w = m_templatesLayout->itemAt(i)->widget(); w && w->property(kRowIndex).isValid()) out << w;
    return out;
}

// A QCoro task begins running when it is called and carries on after its Task object is dropped.
// Nobody awaits it, so an exception leaving it would go unreported; the actions therefore catch
// service errors themselves.
void PresetManagerDialog::start(QCoro::Task<> task) { (void)task; }

// The id is set before accept(), because open reads it as soon as the wait ends.
void PresetManagerDialog::closeWith(qint64 id) {
    m_chosen = id;
    accept();
}

void PresetManagerDialog::snack(const QString& text) { showLoggedSnackBar(this, SnackBar(text)); }

// Reloading after the message replaces what the rows show with the stored state, for instance
// after a reorder that could not be saved. The leading :: picks the free function over the member
// of the same name.
void PresetManagerDialog::showFailure(std::exception_ptr error) {
    snack(::errorText(error));
    load();
}

void PresetManagerDialog::load() {
    m_loading = true;
    rebuild();
    try {
        // Both lists are read into locals first, so if the second call throws, the members keep
        // their earlier, matching contents. The old error is dropped only after both reads
        // succeed.
        QList<ViewPreset> presets = m_repo.listPresets(m_entity);
        QList<ViewPreset> templates = m_repo.listTemplates(m_entity);
        m_presets = std::move(presets);
        m_templates = std::move(templates);
        m_error.reset();
    } catch (...) {
        m_error = ::errorText(std::current_exception());
    }
    m_loading = false;
    rebuild();
}

// Loading takes precedence over an error, and an error over the content. The early returns leave
// existing rows untouched behind the other page.
void PresetManagerDialog::rebuild() {
    if (m_loading) {
        m_body->setCurrentWidget(m_spinner);
        return;
    }
    if (m_error) {
        m_failureText->setText(*m_error);
        m_body->setCurrentWidget(m_failure);
        return;
    }
    rebuildPresets();
    rebuildTemplates();
    m_body->setCurrentWidget(m_content);
}

void PresetManagerDialog::rebuildPresets() {
    clearLayout(m_presetsLayout);
    // Rows carry their index, so a change to m_presets must be followed by this rebuild; otherwise
    // clicks and drags would refer to the wrong preset.
    for (int i = 0; i < m_presets.size(); ++i) m_presetsLayout->addWidget(presetRow(i));
    m_presetsLayout->addStretch(1);
}

void PresetManagerDialog::rebuildTemplates() {
    clearLayout(m_templatesLayout);
    // Equal stretches above and below centre the message vertically. Without a row index it does
    // not count as a template row.
    if (m_templates.isEmpty()) {
        auto* none = new QLabel(PresetTexts::noTemplates());
        none->setAlignment(Qt::AlignCenter);
        none->setForegroundRole(QPalette::PlaceholderText);
        m_templatesLayout->addStretch(1);
        m_templatesLayout->addWidget(none);
        m_templatesLayout->addStretch(1);
        return;
    }
    for (int i = 0; i < m_templates.size(); ++i) m_templatesLayout->addWidget(templateRow(i));
    m_templatesLayout->addStretch(1);
}

QWidget* PresetManagerDialog::presetRow(int index) {
    // A copy, because the button handlers below capture it and must not depend on m_presets, which
    // a reload replaces.
    const ViewPreset preset = m_presets[index];
    auto* row = new QFrame;
    row->setObjectName(QStringLiteral("presetRow"));
    row->setProperty(kRowIndex, index);
    row->setCursor(Qt::PointingHandCursor);
    // The row, its name label and its drag handle share this dialog's eventFilter, which tells
    // them apart by object name and properties.
    row->installEventFilter(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 6, 0, 6);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = elidedLabel(preset.name());
    name->setObjectName(QStringLiteral("presetName"));
    name->installEventFilter(this);
    texts->addWidget(name);
    auto* count = new QLabel(PresetTexts::fieldCount(preset.columns().size()));
    count->setObjectName(QStringLiteral("presetFieldCount"));
    count->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(count);
    layout->addLayout(texts, 1);

    auto* handle = new QLabel;
    handle->setObjectName(QStringLiteral("dragHandle"));
    handle->setPixmap(style()->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton).pixmap(18, 18));
    handle->setCursor(Qt::OpenHandCursor);
    handle->setProperty(kRowIndex, index);
    handle->installEventFilter(this);
    layout->addWidget(handle);
    QToolButton* toTemplate = iconButton(QStyle::SP_ArrowUp, PresetTexts::writeToTemplateTip(), this);
    QToolButton* editButton = iconButton(QStyle::SP_FileDialogDetailedView, PresetTexts::editPresetTip(), this);
    QToolButton* remove = iconButton(QStyle::SP_TrashIcon, PresetTexts::deletePresetTip(), this);
    // The action takes its preset by value, so it keeps its own copy even when a rebuild removes
    // this button and its handler during a prompt.
    connect(toTemplate, &QToolButton::clicked, this, [this, preset] { start(savePresetToTemplate(preset)); });
    connect(editButton, &QToolButton::clicked, this, [this, preset] { start(edit(preset)); });
    connect(remove, &QToolButton::clicked, this, [this, preset] { start(deletePreset(preset)); });
    for (QToolButton* button : {toTemplate, editButton, remove}) layout->addWidget(button);
    return row;
}

QWidget* PresetManagerDialog::templateRow(int index) {
    const ViewPreset templ = m_templates[index];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("templateRow"));
    row->setProperty(kRowIndex, index);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    QLabel* name = elidedLabel(templ.name());
    name->installEventFilter(this);
    layout->addWidget(name, 1);
    QToolButton* load = iconButton(QStyle::SP_ArrowDown, PresetTexts::loadFromTemplateTip(), this);
    QToolButton* update = iconButton(QStyle::SP_BrowserReload, PresetTexts::updateTemplateTip(), this);
    QToolButton* remove = iconButton(QStyle::SP_TrashIcon, PresetTexts::deleteTemplateTip(), this);
    // The base template is recognised by name. The disabled button shows the rule in advance, and
    // deleteTemplate checks it again.
    if (templ.name() == PresetService::baseName()) {
        remove->setEnabled(false);
        remove->setToolTip(PresetTexts::baseTemplateUndeletable());
    }
    connect(load, &QToolButton::clicked, this, [this, templ] { start(importFromPickedTemplate(templ)); });
    connect(update, &QToolButton::clicked, this, [this, templ] { start(updateTemplateFromPreset(templ)); });
    connect(remove, &QToolButton::clicked, this, [this, templ] { start(deleteTemplate(templ)); });
    for (QToolButton* button : {load, update, remove}) layout->addWidget(button);
    return row;
}

// Handles three cases in turn: shortening labels on resize, dragging by the handle, and choosing a
// preset by clicking its row. Returning true stops the event there; the resize case falls through
// so that the label still receives it.
bool PresetManagerDialog::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only elidedLabel sets this property, which is what makes the cast to QLabel valid. Each
    // resize starts from the full text, so a label that grows gets its hidden letters back.
    if (widget && event->type() == QEvent::Resize && widget->property(kFullText).isValid()) {
        auto* label = static_cast<QLabel*>(widget);
        label->setText(
            label->fontMetrics().elidedText(label->property(kFullText).toString(), Qt::ElideRight, label->width()));
    }
    if (widget && widget->objectName() == QLatin1String("dragHandle")) {
        const int index = widget->property(kRowIndex).toInt();
        // Swallowing the press keeps it from the row beneath. Qt sends the later release to the
        // widget that was pressed, so it arrives here even when the pointer has moved far from the
        // handle.
        if (event->type() == QEvent::MouseButtonPress) {
            m_dragFrom = index;
            widget->setCursor(Qt::ClosedHandCursor);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_dragFrom) {
            widget->setCursor(Qt::OpenHandCursor);
            const int from = *std::exchange(m_dragFrom, std::nullopt);
            // The event's own position is relative to the handle, while row geometry is relative
            // to the list, so the global position is mapped to the list.
            const QPoint at =
                m_presetsList->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            const QList<QWidget*> rows = presetRows();
            // The target is the last row whose top edge is at or above the pointer. With tops at
            // 0, 40 and 80, a y of 50 gives 1, and 500 gives 2. Above the first row no loop step
            // matches, and the check below sets 0.
            int to = from;
            for (int i = 0; i < rows.size(); ++i) {
                if (at.y() >= rows[i]->geometry().top()) to = i;
            }
            if (at.y() < (rows.isEmpty() ? 0 : rows.first()->geometry().top())) to = 0;
            // This may rebuild all preset rows, including the one with this handle, so the widget
            // is not used afterwards.
            reorderPresets(from, to);
            return true;
        }
        return event->type() == QEvent::MouseButtonDblClick;
    }
    if (widget && widget->objectName() == QLatin1String("presetRow") && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        const int index = widget->property(kRowIndex).toInt();
        // The bounds check guards the lookup, since the index was stored when the row was built.
        if (index >= 0 && index < m_presets.size()) closeWith(m_presets[index].id());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The row ends at the target index and those between shift by one: moving 2 to 0 in A, B, C gives
// C, A, B. The new order is shown first and stored after. If storing fails, showFailure reloads
// the stored order; a hidden dialog gets neither message nor reload.
void PresetManagerDialog::reorderPresets(int from, int to) {
    if (from < 0 || from >= m_presets.size() || to < 0 || to >= m_presets.size() || from == to) return;
    QList<ViewPreset> reordered = m_presets;
    reordered.move(from, to);
    m_presets = reordered;
    rebuildPresets();
    QList<qint64> ids;
    for (const ViewPreset& p : reordered) ids << p.id();
    try {
        m_repo.reorderPresets(m_entity, ids);
    } catch (...) {
        if (isVisible()) showFailure(std::current_exception());
    }
}

// The active preset serves as the starting point for the editor. Success closes the dialog with
// the new id; failure is explained in a prompt and leaves the dialog open.
QCoro::Task<> PresetManagerDialog::create() {
    const QPointer<PresetManagerDialog> self(this);
    const std::optional<PresetDraft> draft = co_await PresetEditorDialog::edit(this, m_entity, m_active, true);
    if (!stillShown(self) || !draft) co_return;
    // C++ forbids co_await inside a catch block, so the error text is carried out of it and the
    // prompt is awaited below.
    std::optional<qint64> created;
    QString error;
    try {
        created = m_repo.createPreset(m_entity, draft->name, draft->columns).id();
    } catch (...) {
        error = ::errorText(std::current_exception());
    }
    if (created) {
        closeWith(*created);
        co_return;
    }
    const std::optional<int> ignored = co_await PresetPrompt::ask(this, PresetTexts::creationError(), error, okOnly());
    Q_UNUSED(ignored);
}

QCoro::Task<> PresetManagerDialog::edit(ViewPreset preset) {
    const QPointer<PresetManagerDialog> self(this);
    const std::optional<PresetDraft> draft = co_await PresetEditorDialog::edit(this, m_entity, preset, false);
    if (!stillShown(self) || !draft) co_return;
    try {
        m_repo.updatePreset(preset.copyWith({.name = draft->name, .columns = draft->columns}));
    } catch (...) {
        showFailure(std::current_exception());
        co_return;
    }
    // An edit of the active preset closes the dialog with its id, so the opener receives it like a
    // choice. Other edits only refresh the lists.
    if (preset.id() == m_active.id()) {
        closeWith(preset.id());
    } else {
        load();
    }
}

// The base preset is refused before any prompt; its button stays enabled, so the message is what
// tells the user why.
QCoro::Task<> PresetManagerDialog::deletePreset(ViewPreset preset) {
    const QPointer<PresetManagerDialog> self(this);
    if (preset.name() == PresetService::baseName()) {
        snack(PresetTexts::basePresetUndeletable());
        co_return;
    }
    const std::optional<int> answer =
        co_await PresetPrompt::ask(this, PresetTexts::deletePresetTitle(), PresetTexts::deletePresetText(preset.name()),
                                   choice(PresetTexts::cancel(), PresetTexts::deleteAction()));
    // An empty optional also differs from 1, so dismissing the prompt counts as a cancel.
    if (!stillShown(self) || answer != 1) co_return;
    try {
        // The service returns the id to go on with after the deletion, and that becomes the
        // dialog's result.
        closeWith(m_repo.deletePreset(m_entity, preset.id()));
    } catch (...) {
        showFailure(std::current_exception());
    }
}

// Two prompts in a row: first new or existing, then the name or the template. At the service call
// exactly one of name and target is set, and a dismissal at either step stores nothing.
QCoro::Task<> PresetManagerDialog::savePresetToTemplate(ViewPreset preset) {
    const QPointer<PresetManagerDialog> self(this);
    const std::optional<int> answer =
        co_await PresetPrompt::ask(this, PresetTexts::writeTemplateTitle(), PresetTexts::writeTemplateText(),
                                   choice(PresetTexts::newTemplate(), PresetTexts::updateTemplate()));
    if (!stillShown(self) || !answer) co_return;
    std::optional<QString> name;
    std::optional<ViewPreset> target;
    if (*answer == 0) {
        name = co_await PresetPrompt::askText(this, PresetTexts::newTemplateNameTitle(), PresetTexts::name(),
                                              preset.name());
        if (!stillShown(self) || !name || name->isEmpty()) co_return;
    } else {
        if (m_templates.isEmpty()) {
            snack(PresetTexts::noTemplatesToUpdate());
            co_return;
        }
        // The choice is an index, so it is applied to the same copy the names came from;
        // m_templates could be replaced during the wait.
        const QList<ViewPreset> templates = m_templates;
        const std::optional<int> chosen =
            co_await PresetPrompt::choose(this, PresetTexts::chooseTemplate(), namesOf(templates));
        if (!stillShown(self) || !chosen) co_return;
        target = templates[*chosen];
    }
    try {
        m_repo.saveTemplateFromPreset(m_entity, preset, name, target);
    } catch (...) {
        showFailure(std::current_exception());
        co_return;
    }
    load();
}

// The reverse route to savePresetToTemplate: the template is fixed and the user picks the preset.
// Passing no name and a target selects the update of an existing template.
QCoro::Task<> PresetManagerDialog::updateTemplateFromPreset(ViewPreset templ) {
    const QPointer<PresetManagerDialog> self(this);
    if (m_presets.isEmpty()) {
        snack(PresetTexts::noPresetsToWrite());
        co_return;
    }
    const QList<ViewPreset> presets = m_presets;
    const std::optional<int> chosen =
        co_await PresetPrompt::choose(this, PresetTexts::updateTemplateNamed(templ.name()), namesOf(presets));
    if (!stillShown(self) || !chosen) co_return;
    try {
        m_repo.saveTemplateFromPreset(m_entity, presets[*chosen], std::nullopt, templ);
    } catch (...) {
        showFailure(std::current_exception());
        co_return;
    }
    load();
}

// An empty existing value means a new preset, the answer 0; answer 1 asks which preset takes the
// template. Either way the dialog closes with the id of the preset the service returns.
QCoro::Task<> PresetManagerDialog::importFromPickedTemplate(ViewPreset templ) {
    const QPointer<PresetManagerDialog> self(this);
    const std::optional<int> answer =
        co_await PresetPrompt::ask(this, PresetTexts::importTitle(), PresetTexts::importText(),
                                   choice(PresetTexts::intoNew(), PresetTexts::intoExisting()));
    if (!stillShown(self) || !answer) co_return;
    std::optional<ViewPreset> existing;
    if (*answer == 1) {
        const QList<ViewPreset> presets = m_presets;
        const std::optional<int> chosen =
            co_await PresetPrompt::choose(this, PresetTexts::choosePreset(), namesOf(presets));
        if (!stillShown(self) || !chosen) co_return;
        existing = presets[*chosen];
    }
    try {
        closeWith(m_repo.applyTemplate(m_entity, templ, existing).id());
    } catch (...) {
        showFailure(std::current_exception());
    }
}

// Unlike deletePreset, this yields no preset id to return, so the dialog stays open and reloads
// its lists.
QCoro::Task<> PresetManagerDialog::deleteTemplate(ViewPreset templ) {
    const QPointer<PresetManagerDialog> self(this);
    if (templ.name() == PresetService::baseName()) {
        snack(PresetTexts::baseTemplateUndeletable());
        co_return;
    }
    const std::optional<int> answer = co_await PresetPrompt::ask(
        this, PresetTexts::deleteTemplateTitle(), PresetTexts::deleteTemplateText(templ.name()),
        choice(PresetTexts::cancel(), PresetTexts::deleteAction()));
    if (!stillShown(self) || answer != 1) co_return;
    try {
        m_repo.deleteTemplate(templ);
    } catch (...) {
        showFailure(std::current_exception());
        co_return;
    }
    load();
}

/*
 * Sets new values for chosen fields of the rows in view: tried on a sample first, then written to
 * all of them. The constructor takes over the keys and sample rows and makes the drafts, which the
 * cards edit. Each edit marks the preview dirty, and rebuild() derives texts and button states
 * from the current state. preview() and apply() both start with collectSpecs() and are counted by
 * Busy, so that deleteWhenIdle() can wait for the last one. applyLayout() and placeOnWindow()
 * follow the size of the parent's window.
 */
#include "presentation/features/bulk_update/bulk_update_dialog.h"

#include "application/db/db_gate_state.h"
#include "data/repositories/invalid_sql_expression_error.h"
#include "data/sqlite/error_text.h"
#include "presentation/features/bulk_update/bulk_update_job_runner.h"
#include "presentation/features/bulk_update/bulk_update_texts.h"
#include "presentation/features/bulk_update/field_draft.h"
#include "presentation/features/bulk_update/field_draft_card.h"
#include "presentation/features/bulk_update/preview_table.h"
#include "presentation/utils/dialog_finished.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/snack_bar.h"
#include "presentation/utils/snack_bar_messenger.h"
#include "presentation/widgets/adaptive_dialog_content.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The failure's own text form; an expression the database refused reads
// in the current language.
// An invalid expression is told in the dialog's own words.
QString bulkErrorText(const std::exception_ptr& error) {
    // Rethrown to sort the failure by its type. The pointer must hold an exception, since
    // rethrowing a null one is undefined; both callers test it first.
    try {
        std::rethrow_exception(error);
    } catch (const InvalidSqlExpressionError& e) {
        return BulkUpdateTexts::invalidExpression(e.reason());
    } catch (...) {
        return errorText(std::current_exception());
    }
}

// The orientation is the direction of the line itself: Horizontal separates what is above from
// what is below.
QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A label of at most two lines; longer text is cut with an ellipsis.
class TwoLineLabel : public QLabel {
public:
    explicit TwoLineLabel(QWidget* parent) : QLabel(parent) {
        setWordWrap(true);
        // Room for two lines and 2 pixels to spare: with a line spacing of 16 the label is at most
        // 34 high.
        setMaximumHeight(2 * fontMetrics().lineSpacing() + 2);
        setMinimumWidth(0);
        // Ignored keeps a long text from widening the dialog: the label takes the width it is
        // given and fit() cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        // The whole text is kept apart from the shown one, so a wider label can show more of it
        // again; the tooltip has it in full.
        m_full = text;
        setToolTip(text);
        fit();
    }
    const QString& fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    void fit() {
        const int width = std::max(40, contentsRect().width());
        // Two lines hold about twice the width, less what word wrapping loses.
        const QString shown = fontMetrics().elidedText(m_full, Qt::ElideRight, 2 * width - width / 5);
        // Setting the text asks for a new layout, which may resize the label and lead back here;
        // an unchanged text ends that round.
        if (shown != text()) setText(shown);
    }
    QString m_full;
};

}  // namespace

// Counts an operation that runs; the closed dialog is deleted once the last
// one ends.
class BulkUpdateDialog::Busy {
public:
    explicit Busy(BulkUpdateDialog* dialog) : m_dialog(dialog) { ++dialog->m_running; }
    ~Busy() {
        // The dialog may have been destroyed first, then there is no count to lower. With two
        // operations running the first to end takes the count from 2 to 1 and only the second
        // reports the end.
        if (m_dialog && --m_dialog->m_running == 0) m_dialog->operationEnded();
    }
    // A copy would lower the count twice for one increment.
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    QPointer<BulkUpdateDialog> m_dialog;
};

BulkUpdateDialog::BulkUpdateDialog(BulkUpdateTarget& controller, QWidget* parent)
    : QDialog(parent), m_target(&controller), m_controller(controller.writeGateOwner()),
      m_meta(controller.activeMeta()), m_rows(controller.visibleRows()) {
    setObjectName(QStringLiteral("bulkUpdateDialog"));
    setWindowTitle(BulkUpdateTexts::title());
    setModal(true);

    // Without a key column m_ids stays empty, and rebuild() then keeps "Update" disabled. Rows
    // with a null key are left out, as they cannot be addressed: keys 1, null and 3 give two ids,
    // and the badge is given 2.
    const int keyColumn = m_rows.columnIndex(m_meta.primaryKey);
    if (keyColumn >= 0) {
        m_ids.reserve(m_rows.size());
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            SqlValue id = m_rows.value(r, keyColumn);
            if (!id.isNull()) m_ids.append(std::move(id));
        }
    }
    // The sample is the first kSampleSize rows, or all of them when there are fewer. A row with a
    // null key is still part of the sample rows, but no preview is asked for it.
    for (qsizetype r = 0; r < std::min<qsizetype>(kSampleSize, m_rows.size()); ++r) {
        m_sampleRows.append(m_rows.row(r));
        const SqlValue id = m_sampleRows.last().value(m_meta.primaryKey);
        if (!id.isNull()) m_sampleIds.append(id);
    }
    for (const FieldMeta& field : m_meta.fields) {
        // The key identifies the rows to write and read-only fields take no input, so neither gets
        // a draft.
        if (field.name == m_meta.primaryKey || field.isReadonly) continue;
        const bool isLookup = std::any_of(m_meta.lookups.cbegin(), m_meta.lookups.cend(),
                                          [&](const LookupFieldMeta& l) { return l.fieldName == field.name; });
        // Each draft has its own heap object, so the reference a card holds stays good when the
        // vector grows.
        m_drafts.push_back(std::make_unique<FieldDraft>(field, isLookup));
    }

    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);

    // Header.
    m_headerRow = new QBoxLayout(QBoxLayout::LeftToRight);
    auto* titleBlock = new QVBoxLayout;
    auto* title = new QLabel(BulkUpdateTexts::title(), body);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    const QString tableTitle = m_meta.title.isEmpty() ? m_meta.entityKey : m_meta.title;
    m_headerLine = new QLabel(BulkUpdateTexts::headerLine(tableTitle), body);
    m_headerLine->setWordWrap(true);
    titleBlock->addWidget(title);
    titleBlock->addWidget(m_headerLine);
    m_badge = new QLabel(BulkUpdateTexts::badge(m_ids.size()), body);
    m_badge->setObjectName(QStringLiteral("bulkUpdateBadge"));
    m_badge->setStyleSheet(
        QStringLiteral("QLabel#bulkUpdateBadge { border: 1px solid palette(mid); border-radius: 10px; "
                       "padding: 3px 10px; }"));
    m_headerRow->addLayout(titleBlock, 1);
    m_headerRow->addWidget(m_badge, 0, Qt::AlignTop);
    layout->addLayout(m_headerRow);
    layout->addWidget(divider(Qt::Horizontal, body));

    // Field pane: the cards.
    m_fieldPane = new QWidget(body);
    auto* fieldLayout = new QVBoxLayout(m_fieldPane);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldHeading = heading(BulkUpdateTexts::whatToChange(), m_fieldPane);
    fieldLayout->addWidget(m_fieldHeading);
    auto* scroll = new QScrollArea(m_fieldPane);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* cardList = new QWidget(scroll);
    auto* cardLayout = new QVBoxLayout(cardList);
    cardLayout->setContentsMargins(0, 0, 4, 0);
    cardLayout->setSpacing(10);
    for (const auto& draft : m_drafts) {
        auto* card = new FieldDraftCard(
            *draft, [this] { markPreviewDirty(); }, cardList);
        m_cards.append(card);
        cardLayout->addWidget(card);
    }
    cardLayout->addStretch(1);
    scroll->setWidget(cardList);
    fieldLayout->addWidget(scroll, 1);

    // Preview pane.
    m_previewPane = new QWidget(body);
    auto* previewLayout = new QVBoxLayout(m_previewPane);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    m_previewHeading = heading(BulkUpdateTexts::selectionPreview(), m_previewPane);
    previewLayout->addWidget(m_previewHeading);
    m_stateText = new QLabel(m_previewPane);
    m_stateText->setObjectName(QStringLiteral("bulkUpdateState"));
    m_stateText->setWordWrap(true);
    previewLayout->addWidget(m_stateText);
    auto* previewRow = new QHBoxLayout;
    m_previewButton = new QPushButton(BulkUpdateTexts::selectionPreview(), m_previewPane);
    m_previewButton->setObjectName(QStringLiteral("bulkUpdatePreview"));
    m_previewButton->setProperty("buttonStyle", QStringLiteral("outlined"));
    m_hintText = new TwoLineLabel(m_previewPane);
    m_hintText->setObjectName(QStringLiteral("bulkUpdateHint"));
    m_hintText->setForegroundRole(QPalette::PlaceholderText);
    previewRow->addWidget(m_previewButton);
    previewRow->addWidget(m_hintText, 1);
    previewLayout->addLayout(previewRow);
    m_previewTable = new PreviewTable(m_previewPane);
    previewLayout->addWidget(m_previewTable, 1);

    m_content = new QWidget(body);
    m_contentLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_paneDivider = divider(Qt::Vertical, m_content);
    // Stays hidden and empty until applyLayout() moves the two panes into it for a narrow window.
    m_tabs = new QTabWidget(m_content);
    m_tabs->setObjectName(QStringLiteral("bulkUpdateTabs"));
    m_tabs->hide();
    layout->addWidget(m_content, 1);
    layout->addWidget(divider(Qt::Horizontal, body));

    // Footer.
    m_footer = new QBoxLayout(QBoxLayout::LeftToRight);
    m_footerText = new TwoLineLabel(body);
    m_footerText->setObjectName(QStringLiteral("bulkUpdateFooter"));
    m_footerButtons = new QWidget(body);
    auto* buttons = new QHBoxLayout(m_footerButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    m_cancelButton = new QPushButton(BulkUpdateTexts::cancel(), m_footerButtons);
    m_cancelButton->setObjectName(QStringLiteral("bulkUpdateCancel"));
    m_cancelButton->setProperty("buttonStyle", QStringLiteral("text"));
    m_updateButton = new QPushButton(BulkUpdateTexts::update(), m_footerButtons);
    m_updateButton->setObjectName(QStringLiteral("bulkUpdateApply"));
    m_updateButton->setProperty("buttonStyle", QStringLiteral("filled"));
    m_updateButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_updateButton);
    m_footer->addWidget(m_footerText, 1);
    m_footer->addWidget(m_footerButtons);
    layout->addLayout(m_footer);

    auto* outer = new QVBoxLayout(this);
    m_frame = new AdaptiveDialogContent(kMaxWidth, std::nullopt, body, this);
    outer->addWidget(m_frame);

    // The task is dropped on purpose: the coroutine runs on by itself and its Busy object keeps
    // count of it.
    connect(m_previewButton, &QPushButton::clicked, this, [this] { (void)preview(); });
    connect(m_updateButton, &QPushButton::clicked, this, [this] { (void)apply(); });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    if (parent) {
        // The top-level window is watched, not the parent itself, because the dialog is sized and
        // centred by that window. The destructor removes the filter again.
        m_window = parent->window();
        m_window->installEventFilter(this);
    }
    // m_compact has to be known before applyLayout() reads it; rebuild() comes last, as it writes
    // into widgets made above.
    m_compact = windowSize().width() < kCompactBelow;
    applyLayout();
    rebuild();
}

BulkUpdateDialog::~BulkUpdateDialog() {
    if (m_window) m_window->removeEventFilter(this);
}

QSize BulkUpdateDialog::windowSize() const {
    // Without a parent window the primary screen's free area stands in for it, and without a
    // screen a fixed size.
    if (m_window) return m_window->size();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableSize();
    return {1024, 768};
}

void BulkUpdateDialog::applyLayout() {
    // Drops the minimum that placeOnWindow() set for the earlier size, which could otherwise hold
    // the frame larger than the new layout needs.
    m_frame->setMinimumSize(0, 0);
    // In tabs the tab itself names the pane.
    m_fieldHeading->setVisible(!m_compact);
    m_previewHeading->setVisible(!m_compact);
    if (m_compact) {
        // The panes leave the row before the tabs take them over, so the layout holds no item for
        // a widget that now lives elsewhere.
        m_contentLayout->removeWidget(m_fieldPane);
        m_contentLayout->removeWidget(m_previewPane);
        m_contentLayout->removeWidget(m_paneDivider);
        m_paneDivider->hide();
        // The panes are added only when the tabs are empty, so a repeated call in the compact form
        // adds nothing twice.
        if (m_tabs->count() == 0) {
            m_tabs->addTab(m_fieldPane, BulkUpdateTexts::whatToChange());
            m_tabs->addTab(m_previewPane, BulkUpdateTexts::selectionPreview());
        }
        m_contentLayout->addWidget(m_tabs);
        m_tabs->show();
        m_headerRow->setDirection(QBoxLayout::TopToBottom);
        m_headerRow->setAlignment(m_badge, Qt::AlignLeft);
        m_footer->setDirection(QBoxLayout::TopToBottom);
        for (QPushButton* b : {m_cancelButton, m_updateButton})
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        // clear() takes the pages out without deleting them, but they remain children of the tab
        // widget. The setParent() calls below bring them back, and since that hides a widget, both
        // panes need show() afterwards.
        m_tabs->clear();
        m_tabs->hide();
        m_contentLayout->removeWidget(m_tabs);
        m_fieldPane->setParent(m_content);
        m_previewPane->setParent(m_content);
        // The stretch factors share the width 6 to 5: of 1100 free pixels the fields get about 600
        // and the preview about 500.
        m_contentLayout->addWidget(m_fieldPane, 6);
        m_contentLayout->addWidget(m_paneDivider);
        m_contentLayout->addWidget(m_previewPane, 5);
        m_fieldPane->show();
        m_previewPane->show();
        m_paneDivider->show();
        m_headerRow->setDirection(QBoxLayout::LeftToRight);
        m_headerRow->setAlignment(m_badge, Qt::AlignTop | Qt::AlignRight);
        m_footer->setDirection(QBoxLayout::LeftToRight);
        for (QPushButton* b : {m_cancelButton, m_updateButton})
            b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
}

void BulkUpdateDialog::placeOnWindow() {
    const QSize window = windowSize();
    QSize size;
    if (m_compact) {
        size = window;
    } else {
        // Leaves 48 pixels of the window free, within 480 to 720: a window 700 high gives 652, one
        // of 1000 gives 720 and one of 500 gives 480. The limit from limitsFor() may lower it
        // further.
        const int height = std::clamp(window.height() - 48, 480, 720);
        size = AdaptiveDialogContent::limitsFor(window, kMaxWidth, height);
        size.setHeight(std::min(size.height(), height));
    }
    const int margin = layout() ? layout()->contentsMargins().left() : 0;
    // The frame gets the dialog's size less the layout margin on both sides: 800 wide with a
    // margin of 9 leaves 782. The left margin stands for all four, and max() keeps the result from
    // going below zero.
    m_frame->setMinimumSize(std::max(0, size.width() - 2 * margin), std::max(0, size.height() - 2 * margin));
    resize(size);
    if (m_window) {
        const QPoint origin = m_window->mapToGlobal(QPoint(0, 0));
        // Centred on the window in global coordinates: a dialog 800 wide over a window 1200 wide
        // starts 200 to the right of its edge.
        move(origin + QPoint((window.width() - width()) / 2, (window.height() - height()) / 2));
    }
}

void BulkUpdateDialog::showEvent(QShowEvent* event) {
    // Placed before the base class handles the event, by the window's size at this moment and not
    // the one at construction.
    placeOnWindow();
    QDialog::showEvent(event);
}

bool BulkUpdateDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Resize) {
        const bool compact = windowSize().width() < kCompactBelow;
        // The panes are moved only when the width crosses kCompactBelow; other resizes just place
        // the dialog anew. A hidden dialog is not placed here, as showEvent() does that.
        if (compact != m_compact) {
            m_compact = compact;
            applyLayout();
        }
        if (isVisible()) placeOnWindow();
    }
    return QDialog::eventFilter(watched, event);
}

QList<const FieldDraft*> BulkUpdateDialog::activeDrafts() const {
    QList<const FieldDraft*> out;
    // The pointers belong to m_drafts and are good only as long as the dialog lives. The order is
    // that of the table's fields.
    for (const auto& draft : m_drafts)
        if (draft->mode != BulkFieldMode::Skip) out.append(draft.get());
    return out;
}

bool BulkUpdateDialog::previewCurrent() const {
    // A preview counts only with at least one active draft, no edit since it was made and a result
    // that is not empty.
    return !activeDrafts().isEmpty() && !m_previewDirty && !m_previewById.isEmpty();
}

void BulkUpdateDialog::rebuild() {
    const QList<const FieldDraft*> active = activeDrafts();
    const qsizetype samples = m_sampleRows.size();
    // An empty selection is told first, whatever the drafts say; only then does it matter whether
    // the preview still fits them.
    if (m_ids.isEmpty())
        m_stateText->setText(BulkUpdateTexts::selectionEmpty());
    else if (previewCurrent())
        m_stateText->setText(BulkUpdateTexts::previewCurrent(samples));
    else
        m_stateText->setText(BulkUpdateTexts::previewPartial(samples, m_ids.size()));

    // The cast holds because the constructor puts a TwoLineLabel into this member; the same goes
    // for m_footerText below.
    auto* hint = static_cast<TwoLineLabel*>(m_hintText);
    if (active.isEmpty())
        hint->setFullText(BulkUpdateTexts::hintNoDraft());
    else if (m_previewDirty)
        hint->setFullText(BulkUpdateTexts::hintStale());
    else
        hint->setFullText(BulkUpdateTexts::hintCurrent());
    // Disabled during a preview, so a second one cannot be started from the button.
    m_previewButton->setEnabled(!active.isEmpty() && !m_previewing);

    QStringList labels;
    QStringList fields;
    for (const FieldDraft* draft : active) {
        // Labels are for the footer's text, names for the table, which gets the fields by name. A
        // field without a label is shown by its name.
        labels.append(draft->field.label.isEmpty() ? draft->field.name : draft->field.label);
        fields.append(draft->field.name);
    }
    static_cast<TwoLineLabel*>(m_footerText)
        ->setFullText(active.isEmpty() ? BulkUpdateTexts::noChanges()
                                       : BulkUpdateTexts::fieldsChanged(labels.join(QStringLiteral(", "))));
    m_cancelButton->setEnabled(!m_applying);
    m_updateButton->setEnabled(!m_applying && !m_ids.isEmpty() && !active.isEmpty());

    // The last preview is handed over even when it is dirty; the state and hint texts tell the
    // user that it no longer fits.
    m_previewTable->setContent(m_meta, m_sampleRows, fields, m_previewById, m_meta.primaryKey, QLocale().bcp47Name());
}

void BulkUpdateDialog::markPreviewDirty() {
    m_previewDirty = true;
    rebuild();
}

void BulkUpdateDialog::showMessage(const QString& text) {
    SnackBar bar(text);
    bar.floating = true;
    showLoggedSnackBar(this, bar);
}

std::optional<QList<BulkUpdateSpec>> BulkUpdateDialog::collectSpecs() {
    QList<BulkUpdateSpec> specs;
    for (const auto& draft : m_drafts) {
        if (draft->mode == BulkFieldMode::Skip) continue;
        // Stops at the first draft that fails and names its field, so one message shows at a time
        // and no partial list gets out.
        if (const std::optional<QString> error = draft->validate()) {
            const QString label = draft->field.label.isEmpty() ? draft->field.name : draft->field.label;
            showLoggedSnackBar(this, SnackBar(label + QStringLiteral(": ") + *error));
            return std::nullopt;
        }
        specs.append(draft->toSpec());
    }
    // None without a message: nothing was chosen. Callers can treat both kinds of none alike and
    // simply return.
    if (specs.isEmpty()) return std::nullopt;
    return specs;
}

QCoro::Task<bool> BulkUpdateDialog::confirm() {
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("bulkUpdateConfirm"));
    box->setWindowTitle(BulkUpdateTexts::confirmTitle());
    box->setText(BulkUpdateTexts::confirmText(m_ids.size(), m_meta.title.isEmpty() ? m_meta.entityKey : m_meta.title));
    QPushButton* no = box->addButton(BulkUpdateTexts::cancel(), QMessageBox::RejectRole);
    no->setObjectName(QStringLiteral("bulkUpdateConfirmCancel"));
    QPushButton* yes = box->addButton(BulkUpdateTexts::update(), QMessageBox::AcceptRole);
    yes->setObjectName(QStringLiteral("bulkUpdateConfirmUpdate"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
    // The box is a child of the dialog and can be destroyed with it during the wait, so it is
    // reached through this pointer afterwards.
    const QPointer<QMessageBox> watched(box);
    // open() returns at once; the wait is the co_await below, without a nested event loop.
    box->open();
    const std::optional<int> closed = co_await DialogFinished(box);
    // A box that vanished or gave no result means no. Nothing of the dialog is touched after the
    // wait, since it may be gone as well.
    if (!closed || !watched) co_return false;
    const bool answer = watched->clickedButton() == yes;
    watched->deleteLater();
    co_return answer;
}

QCoro::Task<> BulkUpdateDialog::preview() {
    const std::optional<QList<BulkUpdateSpec>> specs = collectSpecs();
    if (!specs) co_return;
    const Busy busy(this);
    m_previewing = true;
    // Shows the preview button as disabled before the work starts.
    rebuild();
    BulkUpdatePreview result;
    std::exception_ptr error;
    try {
        // Thrown inside the try, so a closed table is reported in the same way as a failed query.
        // m_target is used only after this test.
        if (!m_controller) throw StateError(QStringLiteral("The table is no longer open."));
        result = m_target->previewBulkUpdate(m_meta.entityKey, m_sampleIds, *specs);
    } catch (...) {
        error = std::current_exception();
    }
    if (m_closed) co_return;
    m_previewing = false;
    // A failure leaves m_previewById and the dirty flag alone, so an earlier preview is kept.
    if (error) {
        rebuild();
        showMessage(BulkUpdateTexts::previewFailed(bulkErrorText(error)));
        co_return;
    }
    m_previewById = std::move(result);
    m_previewDirty = false;
    rebuild();
}

QCoro::Task<> BulkUpdateDialog::apply() {
    // Checked and copied before the question, so what is written is what the drafts held when
    // "Update" was pressed.
    const std::optional<QList<BulkUpdateSpec>> specs = collectSpecs();
    if (!specs) co_return;
    const QPointer<BulkUpdateDialog> self(this);
    const Busy busy(this);
    const bool yes = co_await confirm();
    // self is tested first, as m_closed is itself a member of the dialog that may be gone.
    if (!self || m_closed || !yes) co_return;
    m_applying = true;
    rebuild();

    // Taken before the wait: the result shows on the page after the dialog went.
    const QPointer<SnackBarMessenger> messenger(SnackBarMessenger::of(this));
    // The job works on locals from here on, because members cannot be read once the dialog is
    // destroyed. The controller pointer turns null when the table closes, and target is used only
    // while it is set.
    const QPointer<QObject> controller = m_controller;
    BulkUpdateTarget* const target = m_target;
    const QString entityKey = m_meta.entityKey;
    const QList<SqlValue> ids = m_ids;
    BulkUpdateJobRun run;
    run.parent = this;
    run.sync = controller ? target->syncCoordinator() : nullptr;
    run.gateOwner = controller.data();
    run.sliceMs = m_jobSliceMs;
    std::optional<BulkUpdateResult> result;
    bool cancelled = false;
    std::exception_ptr error;
    try {
        // The record form's pending edits go in first, outside the job.
        if (controller) co_await target->commitPendingFormIfNeeded();
        // Tested again after the wait for the pending edits, during which the table may have been
        // closed.
        if (!controller) throw StateError(QStringLiteral("The table is no longer open."));
        run.work = target->beginBulkUpdate(entityKey, ids, *specs);
        result = co_await runBulkUpdateJob(std::move(run));
        // A job that ends without a result was cancelled; a failure arrives as an exception
        // instead and leaves this false.
        cancelled = !result;
        // Inside the try as well: a refresh that fails after the write is reported by the same
        // message as a failed update.
        if (result && controller) co_await target->refreshCurrentView();
    } catch (...) {
        error = std::current_exception();
    }
    // Comes before the test of the dialog, so a cancelled job is reported on the page even when
    // the dialog has gone.
    if (cancelled && messenger) showLoggedSnackBarOnMessenger(*messenger, SnackBar(BulkUpdateTexts::cancelled()));
    if (!self || m_closed) co_return;
    m_applying = false;
    // The dialog stays open with its drafts, and rebuild() enables the buttons again so that the
    // user can try once more.
    if (error || cancelled) {
        rebuild();
        if (error) showMessage(BulkUpdateTexts::applyFailed(bulkErrorText(error)));
        co_return;
    }
    // From here on result is set, since neither an error nor a cancel occurred. The dialog closes
    // first and the message then shows through the messenger taken earlier.
    accept();
    if (!messenger) co_return;
    SnackBar bar(result->blockedIds.isEmpty()
                     ? BulkUpdateTexts::updated(result->updated)
                     : BulkUpdateTexts::updatedBlocked(result->updated, result->total, result->blockedIds.size()));
    bar.floating = true;
    showLoggedSnackBarOnMessenger(*messenger, bar);
}

void BulkUpdateDialog::done(int result) {
    // Set before the base class closes the dialog, so that a coroutine resumed by the closing
    // already finds it closed. accept() and reject() both come through here.
    m_closed = true;
    QDialog::done(result);
}

void BulkUpdateDialog::deleteWhenIdle() {
    m_deleteWhenIdle = true;
    // With nothing running the deletion is queued at once; otherwise the flag leaves it to
    // operationEnded().
    if (m_running == 0) deleteLater();
}

void BulkUpdateDialog::operationEnded() {
    // Called from the destructor of the last Busy, while a coroutine of the dialog is still
    // unwinding; deleteLater() puts the deletion off until control is back in the event loop.
    if (m_deleteWhenIdle) deleteLater();
}

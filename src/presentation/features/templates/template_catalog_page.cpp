/*
 * Shows the template catalog with its search field, category box and cards, and passes the user's
 * actions to a controller. Data flows one way: a widget starts a controller flow, the controller
 * emits changed(), and render() derives the whole view from the controller's state. The controller
 * asks its questions through callbacks set here, which open dialogs over this page. The callbacks
 * and the changed() connection must be in place before the first load, which the constructor
 * starts last.
 */
#include "presentation/features/templates/template_catalog_page.h"

#include "application/db/db_session_provider.h"
#include "core/errors/app_exception.h"
#include "presentation/features/templates/template_card.h"
#include "presentation/features/templates/template_catalog_dialogs.h"
#include "presentation/utils/logged_snack_bar.h"
#include "presentation/utils/style_icons.h"
#include "presentation/widgets/busy_ring.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace {

constexpr int kCatalogPageMargin = 16;

}  // namespace

// Builds the widgets, wires them to the controller and starts the first load. The order of the end
// matters: retranslate() and render() need all widgets, and the controller begins in its loading
// state, so the first render already shows the progress ring.
TemplateCatalogPage::TemplateCatalogPage(Options options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("templateCatalogPage"));
    // The controller is a child of the page and goes with it, while flows still waiting hold a
    // guarded pointer to it.
    m_controller = new TemplateCatalogController(m_options.environment, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kCatalogPageMargin, kCatalogPageMargin, kCatalogPageMargin, kCatalogPageMargin);
    outer->setSpacing(10);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("templateSearchField"));
    // The built-in clear button would only empty the field. The own action below also reloads the
    // list, so the two must not both appear.
    m_search->setClearButtonEnabled(false);
    m_clearSearch = m_search->addAction(StyleIcons::standard(style(), QStyle::SP_LineEditClearButton),
                                        QLineEdit::TrailingPosition);
    m_clearSearch->setObjectName(QStringLiteral("templateClearSearch"));
    m_clearSearch->setVisible(false);
    connect(m_search, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_clearSearch->setVisible(!text.trimmed().isEmpty()); });
    // Typing alone does not load; the search text is sent on Enter, on clearing, on Refresh and
    // with a category choice.
    connect(m_search, &QLineEdit::returnPressed, this, &TemplateCatalogPage::startLoad);
    connect(m_clearSearch, &QAction::triggered, this, [this] {
        // Clearing comes first, because startLoad() reads the field; it also hides this action
        // through textChanged.
        m_search->clear();
        startLoad();
    });

    m_category = new QComboBox(this);
    m_category->setObjectName(QStringLiteral("templateCategoryBox"));
    // activated is emitted for a choice by the user and not when code sets the index, so
    // rebuilding the box does not start a load.
    connect(m_category, &QComboBox::activated, this, &TemplateCatalogPage::chooseCategory);

    m_refresh = new QPushButton(this);
    m_refresh->setObjectName(QStringLiteral("templateRefreshButton"));
    m_refresh->setIcon(StyleIcons::standard(style(), QStyle::SP_BrowserReload));
    m_refresh->setAutoDefault(false);
    connect(m_refresh, &QPushButton::clicked, this, &TemplateCatalogPage::startLoad);

    // Starts stacked; placeToolRow() turns it into a single row once the window is wide enough.
    m_toolRow = new QBoxLayout(QBoxLayout::TopToBottom);
    m_toolRow->setSpacing(8);
    m_toolRow->addWidget(m_search, 1);
    m_toolRow->addWidget(m_category);
    m_toolRow->addWidget(m_refresh);
    outer->addLayout(m_toolRow);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("templateCatalogError"));
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setStyleSheet(QStringLiteral("color: #d32f2f;"));
    m_error->hide();
    outer->addWidget(m_error);

    m_body = new QStackedWidget(this);
    auto* progressPage = new QWidget(m_body);
    auto* progressLayout = new QVBoxLayout(progressPage);
    m_progress = new BusyRing(progressPage);
    m_progress->setObjectName(QStringLiteral("templateCatalogProgress"));
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_empty = new QLabel(m_body);
    m_empty->setObjectName(QStringLiteral("templateCatalogEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("templateCardList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QWidget(m_scroll);
    m_cardColumn = new QVBoxLayout(column);
    m_cardColumn->setContentsMargins(0, 0, 0, 0);
    m_cardColumn->setSpacing(12);
    // The stretch stays the last entry of the column and pushes the cards to the top;
    // renderCards() relies on it when inserting.
    m_cardColumn->addStretch(1);
    m_scroll->setWidget(column);
    // The progress page must be added first, since render() selects it by index 0; the other two
    // are selected by widget.
    m_body->addWidget(progressPage);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_scroll);
    outer->addWidget(m_body, 1);

    TemplateCatalogController::Dialogs dialogs;
    // The dialogs get the page as parent, so one that is still open is destroyed with it and its
    // waiting coroutine resumes with the cancelled answer.
    dialogs.pickVersion = [this](TemplateCatalogDetail detail) {
        return TemplateVersionPickerDialog::pick(this, std::move(detail));
    };
    dialogs.askDbName = [this](QString proposed) { return TemplateDbNameDialog::ask(this, std::move(proposed)); };
    dialogs.confirmDelete = [this](TemplateCatalogItem item) {
        return TemplateDeleteDialog::confirm(this, item.name);
    };
    // The callback is looked up when an update is requested, so one supplied later through
    // setUpdateDialog() is used. Without one the exception surfaces in the controller's await and
    // becomes its error text.
    dialogs.updateStructure = [this](TemplateUpdateRequest request) -> QCoro::Task<std::optional<DbEntry>> {
        if (!m_options.updateDialog) throw StateError(QStringLiteral("The structure update is not available"));
        co_return co_await m_options.updateDialog(this, std::move(request));
    };
    dialogs.showMessage = [this](const QString& text) { showLoggedSnackBar(this, SnackBar(text)); };
    m_controller->setDialogs(std::move(dialogs));

    connect(m_controller, &TemplateCatalogController::changed, this, &TemplateCatalogPage::render);
    // Whether a database is open is part of each card's state, so the cards must also follow the
    // provider. It may be null, and then no card counts a database as open.
    if (DbSessionProvider* sessions = m_options.environment.sessions)
        connect(sessions, &ObservableBase::changed, this, &TemplateCatalogPage::render);

    setTabOrder(m_search, m_category);
    setTabOrder(m_category, m_refresh);
    retranslate();
    render();
    startLoad();
}

TemplateCatalogPage::~TemplateCatalogPage() = default;

void TemplateCatalogPage::setUpdateDialog(UpdateDialog dialog) { m_options.updateDialog = std::move(dialog); }

// Returns null when no card has this uid. The pointer is good only until the cards are rebuilt, so
// it should not be kept across a list change.
TemplateCard* TemplateCatalogPage::cardOf(const QString& templateUid) const {
    for (TemplateCard* card : m_cards)
        if (card->item().templateUid == templateUid) return card;
    return nullptr;
}

// The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
// handle, and the outcome arrives through changed().
void TemplateCatalogPage::startLoad() { m_controller->load(m_search->text()); }

void TemplateCatalogPage::chooseCategory(int index) {
    const QVariant data = m_category->itemData(index);
    // The "All" entry was added without data, so its invalid variant becomes no category. The
    // translated label is never used as a filter.
    const std::optional<QString> category = data.isValid() ? std::optional<QString>(data.toString()) : std::nullopt;
    m_controller->chooseCategory(category, m_search->text());
}

void TemplateCatalogPage::retranslate() {
    m_search->setPlaceholderText(tr("Search templates"));
    m_search->setAccessibleName(tr("Search templates"));
    m_clearSearch->setToolTip(tr("Clear search"));
    m_clearSearch->setText(tr("Clear search"));
    m_category->setToolTip(tr("Category"));
    m_category->setAccessibleName(tr("Category"));
    m_refresh->setText(tr("Refresh"));
    m_empty->setText(tr("No templates found. Check connection and access settings."));
    // The "All" entry is translated text inside the box, so the box has to be filled again as
    // well.
    renderCategories();
}

void TemplateCatalogPage::renderCategories() {
    const QStringList categories = m_controller->categories();
    const QString chosen = m_controller->category().value_or(QString()).trimmed();
    // Clearing and refilling moves the current index several times; listeners on the box should
    // not see these steps.
    const QSignalBlocker quiet(m_category);
    m_category->clear();
    m_category->addItem(tr("All"));
    for (const QString& category : categories) m_category->addItem(category, category);
    // Entry 0 is "All". With the categories Books and Shop and Shop chosen, the index is 2; a
    // value not found gives -1 and falls back to 0.
    const int at = chosen.isEmpty() ? 0 : m_category->findData(chosen);
    m_category->setCurrentIndex(std::max(0, at));
}

// Safe to repeat at any time, since it reads the controller's state and changes none of it.
void TemplateCatalogPage::render() {
    const TemplateCatalogController& c = *m_controller;
    // Only the button is blocked during a load. Enter and the category box can still start another
    // one, which the controller sorts out by generation.
    m_refresh->setEnabled(!c.loading() && !c.installing());
    m_error->setVisible(c.error().has_value());
    m_error->setText(c.error().value_or(QString()));
    renderCategories();
    renderCards();
    // Loading takes precedence over the items, so the ring covers an existing list until the
    // answer is in.
    if (c.loading())
        m_body->setCurrentIndex(0);
    else if (c.items().isEmpty())
        m_body->setCurrentWidget(m_empty);
    else
        m_body->setCurrentWidget(m_scroll);
}

void TemplateCatalogPage::renderCards() {
    const TemplateCatalogController& c = *m_controller;
    // Rebuilt only when the list itself changed; otherwise the cards keep
    // their widgets (a click in progress keeps its button).
    bool same = m_cards.size() == c.items().size();
    // Different sizes skip the loop, so both indexes stay in range, and the first difference ends
    // it. A change in a field missing from this comparison would leave the old card and its old
    // item in place.
    for (qsizetype i = 0; same && i < m_cards.size(); ++i) {
        const TemplateCatalogItem& a = m_cards[i]->item();
        const TemplateCatalogItem& b = c.items()[i];
        same = a.templateUid == b.templateUid && a.name == b.name && a.category == b.category &&
               a.description == b.description && a.visibility == b.visibility && a.status == b.status &&
               a.latestVersion == b.latestVersion && a.minAppVersion == b.minAppVersion &&
               a.changelog == b.changelog;
    }
    if (!same) {
        for (TemplateCard* card : m_cards) {
            m_cardColumn->removeWidget(card);
            // deleteLater() takes effect only back in the event loop, which protects a card whose
            // own signal led here; hiding removes it from view at once.
            card->hide();
            card->deleteLater();
        }
        m_cards.clear();
        for (const TemplateCatalogItem& item : c.items()) {
            auto* card = new TemplateCard(item, m_scroll->widget());
            // Inserts before the trailing stretch: with two cards present the count is 3, so the
            // new card goes to index 2, below them.
            m_cardColumn->insertWidget(m_cardColumn->count() - 1, card);
            // The handlers capture a copy of the item, as the controller's list may be replaced
            // before the button is clicked.
            connect(card, &TemplateCard::installRequested, this,
                    [this, item] { m_controller->installTemplate(item); });
            connect(card, &TemplateCard::updateRequested, this, [this, item] { m_controller->updateStructure(item); });
            connect(card, &TemplateCard::deleteRequested, this, [this, item] { m_controller->deleteTemplate(item); });
            m_cards.append(card);
        }
    }
    // Runs for kept cards too, since flags change far more often than the list.
    for (TemplateCard* card : m_cards) {
        TemplateCard::State state;
        state.dbOpen = c.hasOpenDb();
        state.canDelete = c.canDelete();
        state.installing = c.installing();
        // An empty optional never equals a uid, so with no deletion running no card is marked.
        // Unlike these two, the installing flag applies to all cards.
        state.deleting = c.deletingUid() == card->item().templateUid;
        state.updating = c.updatingUid() == card->item().templateUid;
        card->setState(state);
    }
}

bool TemplateCatalogPage::isToolRowWide() const { return m_toolRow->direction() == QBoxLayout::LeftToRight; }

void TemplateCatalogPage::placeToolRow() {
    // Measured on the top-level window, not on the page, so the switch does not depend on how much
    // room the page itself gets.
    const bool wide = window()->width() >= kToolRowWideFrom;
    // Resize events are frequent; the layout is touched only when the threshold is crossed.
    if (wide == isToolRowWide()) return;
    m_toolRow->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) {
        m_category->setFixedWidth(kCategoryWidth);
    } else {
        // setFixedWidth() sets both the minimum and the maximum, so both must be released for the
        // box to fill the stacked row.
        m_category->setMinimumWidth(0);
        m_category->setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

void TemplateCatalogPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToolRow();
}

// The window's width may have changed since the last resize event the page received, so the row is
// placed again on showing.
void TemplateCatalogPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeToolRow();
}

void TemplateCatalogPage::changeEvent(QEvent* event) {
    if (m_refresh && event->type() == QEvent::LanguageChange) retranslate();
    QWidget::changeEvent(event);
}

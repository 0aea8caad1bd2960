/*
 * Builds the search and action bar and passes user input to the callbacks in Operations. Typed
 * text goes out through the field's textChanged signal, while text set from outside enters through
 * followSearchText, which raises m_following so that it is not reported back. Size, icons and
 * texts are each applied by a function of their own, so the constructor and later density, palette
 * or language changes share the same code.
 */
#include "presentation/features/entity_browser/entity_browser_top_bar.h"

#include "presentation/widgets/entity_browser_icons.h"
#include "presentation/features/entity_browser/entity_browser_texts.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace {

constexpr int kHeight = 48;
constexpr int kDenseHeight = 38;

}  // namespace

EntityBrowserTopBar::EntityBrowserTopBar(Operations operations, QWidget* parent)
    : QWidget(parent), m_ops(std::move(operations)) {
    setObjectName(QStringLiteral("entityBrowserTopBar"));
    m_row = new QHBoxLayout(this);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("entityBrowserSearch"));
    // Search text is typed as it is: no completion, no prediction.
    m_search->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_searchIcon = m_search->addAction(QIcon(), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(QIcon(), QLineEdit::TrailingPosition);
    m_clear->setObjectName(QStringLiteral("entityBrowserSearchClear"));
    // An empty new field emits no textChanged, so the initial hidden state has to be set by hand.
    m_clear->setVisible(false);
    connect(m_clear, &QAction::triggered, this, [this] {
        // Clearing emits textChanged, so the handler below hides the button and reports the empty
        // text; no separate callback is needed.
        m_search->clear();
        m_search->setFocus();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // This runs before the m_following test, so the clear button also matches text set by
        // followSearchText.
        m_clear->setVisible(!text.isEmpty());
        if (!m_following && m_ops.searchChanged) m_ops.searchChanged(text);
    });
    m_row->addWidget(m_search, 1);

    m_create = new QToolButton(this);
    m_create->setObjectName(QStringLiteral("entityBrowserCreate"));
    m_create->setAutoRaise(true);
    connect(m_create, &QToolButton::clicked, this, [this] {
        if (m_ops.create) m_ops.create();
    });
    m_row->addWidget(m_create);

    m_import = new QToolButton(this);
    m_import->setObjectName(QStringLiteral("entityBrowserImport"));
    m_import->setAutoRaise(true);
    connect(m_import, &QToolButton::clicked, this, [this] {
        if (m_ops.importCsv) m_ops.importCsv();
    });
    m_row->addWidget(m_import);

    // Has to come after all widgets and actions exist, since it sizes both buttons and goes on to
    // applyIcons, which uses the search actions too.
    setDense(false);
    retranslate();
}

void EntityBrowserTopBar::setDense(bool dense) {
    m_dense = dense;
    setFixedHeight(dense ? kDenseHeight : kHeight);
    // The vertical margins leave exactly the button height: 48 - 2 * 6 = 36 normally and 38 - 2 *
    // 4 = 30 when dense. Change these numbers together.
    m_row->setContentsMargins(dense ? 8 : 12, dense ? 4 : 6, dense ? 8 : 12, dense ? 4 : 6);
    m_row->setSpacing(dense ? 6 : 12);
    const int button = dense ? 30 : 36;
    for (QToolButton* b : {m_create, m_import}) {
        b->setFixedSize(button, button);
        b->setIconSize(QSize(dense ? 18 : 22, dense ? 18 : 22));
    }
    applyIcons();
}

void EntityBrowserTopBar::followSearchText(const QString& text) {
    // Leaves the caret where it is when the field's own text comes back to it.
    if (m_search->text() == text) return;
    // setText emits textChanged before it returns, so the flag needs to be up only around these
    // calls.
    m_following = true;
    m_search->setText(text);
    m_search->setCursorPosition(int(text.size()));
    m_following = false;
}

void EntityBrowserTopBar::applyIcons() {
    // The colour is fixed into the icons when they are made, which is why a palette change has to
    // make them again.
    const QColor ink = palette().color(QPalette::WindowText);
    m_searchIcon->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::search, ink, 18));
    m_clear->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::close, ink, 18));
    m_create->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::plus, ink, 24));
    m_import->setIcon(EntityBrowserIcons::icon(EntityBrowserIcons::Kind::upload, ink, 24));
}

void EntityBrowserTopBar::retranslate() {
    m_search->setPlaceholderText(EntityBrowserTexts::search());
    m_clear->setToolTip(EntityBrowserTexts::clear());
    m_create->setToolTip(EntityBrowserTexts::add());
    m_create->setAccessibleName(EntityBrowserTexts::add());
    m_import->setToolTip(EntityBrowserTexts::importCsv());
    m_import->setAccessibleName(EntityBrowserTexts::importCsv());
}

void EntityBrowserTopBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslate();
    if (event->type() == QEvent::PaletteChange) applyIcons();
}

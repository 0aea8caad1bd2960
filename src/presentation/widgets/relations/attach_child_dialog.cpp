/*
 * Fills a window-modal picker from a paged, searchable list and keeps the key of the row clicked
 * for the caller to read after accept. Both the first showing and a pause in typing lead to
 * startSearch, which fixes the text and ticket and restarts the page widget. The model then asks
 * for further pages through the same requestPage, so all pages of one search share that text and
 * ticket, whatever the box holds meanwhile.
 */
#include "presentation/widgets/relations/attach_child_dialog.h"

#include "presentation/widgets/sized_dialog_body.h"
#include "presentation/widgets/adaptive_dialog_content.h"
#include "presentation/widgets/lookup_field/lookup_candidate_model.h"
#include "presentation/widgets/lookup_field/lookup_candidate_pages.h"
#include "presentation/widgets/lookup_field/lookup_field_host.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

AttachChildDialog::AttachChildDialog(LookupFieldHost& host, AttachCandidates::Input input, QWidget* parent)
    : QDialog(parent), m_host(host),
      m_pageRead(input, DisplayDateContext::current(), QLocale().bcp47Name(), tr("ID: ")) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(tr("Select: ") + input.relation.name);

    auto* content = new QWidget;
    content->setMinimumSize(LookupCandidatePages::kDialogMinWidth, LookupCandidatePages::kDialogMinHeight);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_search = LookupCandidatePages::searchBox(QStringLiteral("attachChildSearch"), tr("Search..."),
                                               palette().color(QPalette::PlaceholderText));
    column->addWidget(m_search);
    column->addSpacing(12);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        TimerClock& clock = m_searchClock ? *m_searchClock : TimerClock::system();
        m_searchDelay = clock.singleShot(std::chrono::milliseconds(kSearchDelayMs), [this] {
            // Typing "ab" and going back to "a" within the delay reads nothing anew, since the box
            // again equals the text last searched. Before the first showing the edit can be
            // ignored too, because the first search reads the box itself.
            if (!m_started || m_search->text() == m_searchText) return;
            startSearch();
        });
    });

    m_pages = new LookupCandidatePages(QStringLiteral("attachChild"));
    // Later pages are asked for by the model, with its own generation and start; only the first
    // page is requested directly, by startSearch.
    m_pages->model()->setFetchPage(
        [this](quint64 generation, const LookupPageStart& start) { requestPage(generation, start); });
    connect(m_pages, &LookupCandidatePages::rowClicked, this, &AttachChildDialog::choose);
    column->addWidget(m_pages, 1);

    // 520 by 420 where the window leaves room for it.
    auto* body =
        new SizedDialogBody(QSize(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight), content);
    body->setObjectName(QStringLiteral("attachChildBody"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(
        new AdaptiveDialogContent(LookupCandidatePages::kDialogWidth, LookupCandidatePages::kDialogHeight, body), 1);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"));
    m_cancel->setObjectName(QStringLiteral("attachChildCancel"));
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    outer->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void AttachChildDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog hidden and shown again keeps its list and does not search again.
    if (m_started) return;
    m_started = true;
    // Once the dialog has been drawn.
    QTimer::singleShot(0, this, [this] { startSearch(); });
}

QString AttachChildDialog::errorText() const { return m_pages->errorText(); }

bool AttachChildDialog::isLoading() const { return m_pages->isLoading(); }

QListView* AttachChildDialog::list() const { return m_pages->list(); }

LookupCandidateModel* AttachChildDialog::model() const { return m_pages->model(); }

void AttachChildDialog::startSearch() {
    // The text and the ticket must be set before requestPage, which puts both into the read.
    m_searchText = m_search->text();
    m_ticket = m_reads.next();
    requestPage(m_pages->restart(), {});
}

void AttachChildDialog::requestPage(quint64 generation, const LookupPageStart& start) {
    auto page = std::make_shared<LookupCandidatePage>();
    // The read runs away from the UI thread, so it takes copies of the reader and the text, not
    // `this`. The shared page is what it fills and what load receives.
    LookupFieldHost::RepoRead read = [reader = m_pageRead, text = m_searchText, start, page](EntityRepo& repo) {
        reader.read(repo, text, start, *page);
    };
    LookupCandidatePages::load(m_pages, m_host, std::move(read), m_ticket, generation, start, std::move(page));
}

void AttachChildDialog::choose(int row) {
    if (row < 0 || row >= model()->rowCount()) return;
    // Set before accept(), whose signals may already lead the caller to chosenId.
    m_chosen = model()->candidate(row).id;
    accept();
}

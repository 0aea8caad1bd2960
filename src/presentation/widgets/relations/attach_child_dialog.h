#pragma once

#include "application/relations/attach_candidates.h"
#include "core/async/timer_clock.h"
#include "data/db/read_ticket.h"
#include "presentation/widgets/relations/attach_child_page_read.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>

#include <memory>
#include <optional>

class LookupCandidateModel;
class LookupCandidatePages;
class LookupFieldHost;
class QLineEdit;
class QListView;
class QPushButton;

// The find dialog of a collection's "Find and attach": "Select: " and the
// relation's name, a search box, the children that may be attached (each
// its label and "ID: " with its key, or only "ID: " and the key when it has
// no label) and Cancel. A tap on a row closes it with that child
// (chosenId); it writes nothing.
//
// Children are read page by page on the browser's read worker, starting
// once the dialog is first shown; their conditions are built there on the
// first read. The search waits 150 ms after the last keystroke and starts a
// new generation: only the newest one's pages are shown. The database
// keeps the rows whose search fields or lookup labels contain the text
// (case folded); each page is then tested against the labels as shown
// (AttachChildPageRead). A failing read shows its message in place of the
// list.
class AttachChildDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 150;

    AttachChildDialog(LookupFieldHost& host, AttachCandidates::Input input, QWidget* parent = nullptr);

    const std::optional<SqlValue>& chosenId() const { return m_chosen; }

    QLineEdit* searchBox() const { return m_search; }
    QListView* list() const;
    LookupCandidateModel* model() const;
    QPushButton* cancelButton() const { return m_cancel; }
    // The text in place of the list after a failed read; empty otherwise.
    QString errorText() const;
    bool isLoading() const;
    // Whether the first load has started.
    bool started() const { return m_started; }

    void choose(int row);
    // The clock the search waits on after a keystroke; null is the process
    // clock.
    void setSearchClock(TimerClock* clock) { m_searchClock = clock; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void startSearch();
    void requestPage(quint64 generation, const LookupPageStart& start);

    LookupFieldHost& m_host;
    AttachChildPageRead m_pageRead;
    ReadSequence m_reads;
    ReadTicket m_ticket;
    QString m_searchText;
    TimerClock* m_searchClock = nullptr;
    std::unique_ptr<ClockTimer> m_searchDelay;
    bool m_started = false;
    std::optional<SqlValue> m_chosen;

    QLineEdit* m_search = nullptr;
    LookupCandidatePages* m_pages = nullptr;
    QPushButton* m_cancel = nullptr;
};

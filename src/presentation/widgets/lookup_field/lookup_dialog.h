#pragma once

#include "application/records/lookup_candidate_filter.h"
#include "data/db/read_ticket.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class LookupCandidateModel;
class LookupCandidatePages;
class LookupFieldHost;
class QLineEdit;
class QListView;
class QPushButton;

// The picker of a lookup field: "Select: " and the target's title, a
// search box when the lookup has search on, the candidates, Cancel and
// Create.
//
// Candidates are read page by page on the browser's read worker, their
// labels joined into the statement; the candidate filter is built there on
// the first read. A search (debounced by 150 ms) starts a new generation:
// pages of an older one are interrupted or dropped when they arrive. A
// failing read shows its message in place of the list; Cancel still works.
// A tap on a row closes the dialog with that row's id (chosenId). The
// dialog writes nothing.
class LookupDialog : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        LookupCandidateFilter::Input filter;
        QString labelPath;
        bool enableSearch = false;
        // True while the field that opened the dialog exists and is
        // editable; Create does nothing otherwise.
        std::function<bool()> createCheck;
    };

    static constexpr int kSearchDelayMs = 150;

    LookupDialog(LookupFieldHost& host, Inputs inputs, QWidget* parent = nullptr);

    // Starts reading the first page.
    void start();

    const std::optional<SqlValue>& chosenId() const { return m_chosen; }

    QLineEdit* searchBox() const { return m_search; }
    QListView* list() const;
    LookupCandidateModel* model() const;
    QPushButton* createButton() const { return m_create; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The text in place of the list after a failed read; empty otherwise.
    QString errorText() const;
    bool isLoading() const;

    void choose(int row);
    void create();

private:
    void startSearch();
    void requestPage(quint64 generation, const LookupPageStart& start);
    static QCoro::Task<> runCreate(LookupFieldHost* host, QString target, std::optional<QString> fromEntity,
                                   std::optional<QString> fromField, std::optional<SqlValue> fromId);

    LookupFieldHost& m_host;
    Inputs m_inputs;
    // Built once on the worker and read there only.
    std::shared_ptr<std::optional<std::optional<QList<LookupCondition>>>> m_conditions;
    ReadSequence m_reads;
    ReadTicket m_ticket;
    QString m_searchText;
    QTimer m_searchDelay;
    std::optional<SqlValue> m_chosen;

    QLineEdit* m_search = nullptr;
    LookupCandidatePages* m_pages = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
};

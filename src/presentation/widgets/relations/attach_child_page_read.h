#pragma once

#include "application/relations/attach_candidates.h"
#include "data/repositories/lookup_page.h"
#include "presentation/widgets/relations/attach_child_labels.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class EntityRepo;

// The read of one page of the children a find dialog offers, for a search
// text: the rows whose search fields or lookup labels contain the text
// (case folded) under the attach conditions, tested again against their
// labels as shown, each as its label and `idPrefix` with its key. Where
// only a label as shown can hold the text, the database tests the composed
// labels as well, so that it never leaves out a row the page test keeps.
//
// Made on the UI thread; copies share the labels and the conditions, which
// the first read builds on the worker and later reads reuse.
class AttachChildPageRead {
public:
    AttachChildPageRead(AttachCandidates::Input input, const DisplayDateContext& dates, const QString& localeTag,
                        QString idPrefix);

    // Reads from `start` into `page`, passing over pages the labels leave
    // empty, so that a page shown is never empty while rows follow.
    void read(EntityRepo& repo, const QString& searchText, const LookupPageStart& start,
              LookupCandidatePage& page) const;

private:
    LookupRowsRequest request(const QString& text, bool numericLike) const;

    AttachCandidates::Input m_input;
    QStringList m_displayColumns;
    QStringList m_searchFields;
    std::shared_ptr<const AttachChildLabels> m_labels;
    QString m_idPrefix;
    std::shared_ptr<std::optional<QList<LookupCondition>>> m_conditions;
};

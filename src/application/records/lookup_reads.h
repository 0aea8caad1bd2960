#pragma once

#include "data/repositories/lookup_page.h"

#include <QString>

#include <optional>

class EntityRepo;

// The reads of the lookup pickers and the find-and-attach dialog
// (EntityRepoLookupQuery), as a picker's read runs them on the read
// connection it is handed: pages of candidates with their labels, pages of
// whole candidate rows, and the label of one key.
class LookupReads {
public:
    static LookupCandidatePage page(EntityRepo& repo, const QString& targetKey, const QString& labelPath,
                                    const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                                    const LookupPageStart& start);
    static LookupRowsPage rowsPage(EntityRepo& repo, const QString& targetKey, const LookupRowsRequest& request,
                                   int limit, const LookupPageStart& start);
    // The label of the record of `targetKey` whose key is `id`; none when
    // there is no such record.
    static std::optional<QString> label(EntityRepo& repo, const QString& targetKey, const QString& labelPath,
                                        const SqlValue& id);
    // The name under which rowsPage gives the label of a lookup column.
    static QString labelColumn(const QString& column);
};

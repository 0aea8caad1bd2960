/*
 * Forwards each read of a picker to a temporary EntityRepoLookupQuery built over the repository of
 * that call, so nothing is kept between two pages and whatever a following page needs has to
 * arrive again in its arguments.
 */
#include "application/records/lookup_reads.h"

#include "data/repositories/entity_repo_lookup_query.h"

LookupCandidatePage LookupReads::page(EntityRepo& repo, const QString& targetKey, const QString& labelPath,
                                      const QList<LookupCondition>& conditions, const QString& searchText, int limit,
                                      const LookupPageStart& start) {
    return EntityRepoLookupQuery(repo).page(targetKey, labelPath, conditions, searchText, limit, start);
}

LookupRowsPage LookupReads::rowsPage(EntityRepo& repo, const QString& targetKey, const LookupRowsRequest& request,
                                     int limit, const LookupPageStart& start) {
    return EntityRepoLookupQuery(repo).rowsPage(targetKey, request, limit, start);
}

std::optional<QString> LookupReads::label(EntityRepo& repo, const QString& targetKey, const QString& labelPath,
                                          const SqlValue& id) {
    return EntityRepoLookupQuery(repo).label(targetKey, labelPath, id);
}

// Needs no repository, so a caller can work out the name before or after the read.
QString LookupReads::labelColumn(const QString& column) { return EntityRepoLookupQuery::labelColumn(column); }

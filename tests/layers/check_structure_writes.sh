#!/usr/bin/env bash
# Fails when code under src/ could write the structure of a linked database
# (metadata, calendars, booking rules) past StructureWriteGuard. The guard
# sits on the connection and judges every committed row, whatever SQL wrote
# it, so the ways around it are few and named here:
#  - a commit, rollback or update hook set anywhere but SqliteConnection,
#    or a pre-update hook set anywhere but RowChangeCapture (which shares
#    the handle's one hook with the guard), would replace the ones that
#    decide;
#  - an authorizer set anywhere but SqlAuthorizer could let a DELETE empty a
#    structure table at once, past the update hook;
#  - the structure policy installed or lifted anywhere but the session
#    provider, which gives it to every database it publishes;
#  - an exemption made anywhere but the receiving side of the cloud
#    (CloudDumpApplier) and the table list's arrangement (EntitySidebarStore),
#    each by its own maker, or granted to a class through a friend.
# A grep for INSERT/UPDATE/DELETE of the tables would prove nothing: the SQL
# text of a write need not name its table (a trigger, a cascade, a name put
# together at run time), and the guard does not depend on it.
set -euo pipefail
src="${1:?usage: check_structure_writes.sh SRC_DIR}"
cd "$src"
failed=0

only_in() {
    local what="$1" pattern="$2"
    shift 2
    local found
    found=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' . | sed 's|^\./||' || true)
    for allowed in "$@"; do
        found=$(printf '%s\n' "$found" | grep -v "^${allowed}:" || true)
    done
    found=$(printf '%s\n' "$found" | sed '/^$/d')
    if [[ -n "$found" ]]; then
        echo "${what} only in $*:" >&2
        echo "$found" >&2
        failed=1
    fi
}

only_in "Commit, rollback and update hooks are set" \
    '\bsqlite3_(commit_hook|rollback_hook|update_hook)[[:space:]]*\(' data/sqlite/sqlite_connection.cpp
only_in "The pre-update hook is set (one per handle, shared by the captures and the guard)" \
    '\bsqlite3_preupdate_hook[[:space:]]*\(' data/sqlite/row_change_capture.cpp
only_in "The authorizer is set" '\bsqlite3_set_authorizer[[:space:]]*\(' data/sqlite/sql_authorizer.cpp
only_in "The structure policy is set" '\bsetStructureWritePolicy[[:space:]]*\(' \
    application/db/db_session_provider.cpp data/sqlite/sqlite_connection.h data/sqlite/sqlite_connection.cpp
only_in "Exemptions of the kinds are made" 'Exemption::Kind::|Exemption[[:space:]]*\(|Exemption[[:space:]]+[[:alnum:]_]+[[:space:]]*[({]' \
    data/sqlite/structure_write_guard.h data/sqlite/structure_write_guard.cpp
only_in "Exemptions for the structure coming from the cloud are made" '\bforReceipt\b' \
    application/cloud/cloud_dump_applier.cpp data/sqlite/structure_write_guard.h data/sqlite/structure_write_guard.cpp
only_in "Exemptions for the table list's arrangement are made" '\bforTableListArrangement\b' \
    data/repositories/entity_sidebar_store.cpp data/sqlite/structure_write_guard.h data/sqlite/structure_write_guard.cpp

friends=$(grep -nE '^[[:space:]]*friend\b' data/sqlite/structure_write_guard.h || true)
if [[ -n "$friends" ]]; then
    echo "StructureWriteGuard grants nothing to a friend; exemptions come from their makers:" >&2
    echo "$friends" >&2
    failed=1
fi
exit "$failed"

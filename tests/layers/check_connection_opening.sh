#!/usr/bin/env bash
# Fails when code under src/ opens an SQLite handle, or sets a handle's
# progress handler, anywhere but in SqliteConnection: every handle gets its
# limits (value sizes, attached files) where it is opened, and stored SQL's
# time budget lives in the connection's one progress handler.
set -euo pipefail
src="${1:?usage: check_connection_opening.sh SRC_DIR}"
cd "$src"

allowed="data/sqlite/sqlite_connection.cpp"
found=$(grep -rnE '\bsqlite3_(open|open_v2|open16|progress_handler)[[:space:]]*\(' \
            --include='*.cpp' --include='*.h' . | sed 's|^\./||' | grep -v "^${allowed}:" || true)
if [[ -n "$found" ]]; then
    echo "SQLite handles are opened and given progress handlers only in ${allowed}:" >&2
    echo "$found" >&2
    exit 1
fi

#!/usr/bin/env bash
# Fails when code under src/ opens an SQLite handle, or sets a handle's
# progress handler, anywhere but in SqliteConnection: every handle gets its
# limits (value sizes, attached files) and its safety settings (the file's
# triggers never run, its schema is not trusted, defensive mode) where it is
# opened, and stored SQL's time budget lives in the connection's one
# progress handler. Nor may code anywhere else change those settings again
# (sqlite3_db_config, or the trusted_schema and writable_schema pragmas).
# The second argument is a folder of samples that must each fail.
set -euo pipefail
src="${1:?usage: check_connection_opening.sh SRC_DIR [SAMPLES_DIR]}"
samples="${2:-}"

allowed="data/sqlite/sqlite_connection.cpp"
pattern='\bsqlite3_(open|open_v2|open16|progress_handler|db_config)[[:space:]]*\(|PRAGMA[[:space:]]+(trusted_schema|writable_schema)\b'

bypasses() {
    # Comment lines may name what they speak of.
    (cd "$1" && grep -rniE "$pattern" --include='*.cpp' --include='*.h' . | sed 's|^\./||' |
        grep -v "^${allowed}:" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*//' || true)
}

found=$(bypasses "$src")
if [[ -n "$found" ]]; then
    echo "SQLite handles are opened, set up and given progress handlers only in ${allowed}:" >&2
    echo "$found" >&2
    exit 1
fi

if [[ -n "$samples" ]]; then
    source "$(dirname "$0")/sample_checks.sh"
    each_sample_caught bypasses "$samples" "the bypass"
fi

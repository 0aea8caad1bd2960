#!/usr/bin/env bash
# Fails when code under src/ replaces or closes the open database (the
# DbSessionProvider's value) other than through DbSessionProvider::replaceOpen,
# which leaves the open work before it closes anything: so no flow can
# close the database under a record form without leaving the form first
# (its typed edits saved, a typed new record kept unless discarded). Only
# the provider itself sets its value (and closes a database whose file is
# lost). The second argument is a folder of samples that must each fail.
set -euo pipefail
src="${1:?usage: check_session_changes.sh SRC_DIR [BYPASS_SAMPLES_DIR]}"
samples="${2:-}"

provider="application/db/db_session_provider.cpp"
# A set on anything named like a session provider, or a set of a DbSession
# or of none on anything.
pattern='(([sS]essions?|dbSession[[:space:]]*\(\)|[sS]essionProvider)[[:space:]]*(\.|->)[[:space:]]*set[[:space:]]*\()|(\bset[[:space:]]*\([[:space:]]*(std::make_shared<[[:space:]]*(const[[:space:]]+)?DbSession\b|std::shared_ptr<[[:space:]]*(const[[:space:]]+)?DbSession>))|(([sS]essions?|dbSession[[:space:]]*\(\))[[:space:]]*(\.|->)[[:space:]]*set[[:space:]]*\([[:space:]]*nullptr)'

bypasses() {
    (cd "$1" && grep -rnE "$pattern" --include='*.cpp' --include='*.h' . | sed 's|^\./||' |
        grep -v "^${provider}:" || true)
}

found=$(bypasses "$src")
if [[ -n "$found" ]]; then
    echo "The open database is replaced or closed only through DbSessionProvider::replaceOpen:" >&2
    echo "$found" >&2
    exit 1
fi

# The check itself: every sample of a bypass is reported.
if [[ -n "$samples" ]]; then
    source "$(dirname "$0")/sample_checks.sh"
    each_sample_caught bypasses "$samples" "the bypass"
fi

#!/usr/bin/env bash
# The SQLite callback check reports every function of
# sqlite_callback_samples that SQLite calls without SqliteCallback (the
# lines marked "bypass") and nothing else there, so that it cannot pass by
# matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_sqlite_callbacks.sh" "$here/sqlite_callback_samples/src" "bypass" "bypasses"

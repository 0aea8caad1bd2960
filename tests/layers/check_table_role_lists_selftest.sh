#!/usr/bin/env bash
# The table role list check reports each list of table_role_samples (the
# lines marked "role list") and nothing else there, with the names of the
# real catalogue, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/sample_checks.sh"
marked_lines_reported "$here/check_table_role_lists.sh" "$here/table_role_samples/src" "role list" "role lists" "$here/../../src/data/sqlite/table_roles.cpp"

#!/usr/bin/env bash
# The table role list check reports each list of table_role_samples (the
# lines marked "role list") and nothing else there, with the names of the
# real catalogue, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/table_role_samples/src"
catalogue="$here/../../src/data/sqlite/table_roles.cpp"
set +e
output=$(bash "$here/check_table_role_lists.sh" "$samples" "$catalogue")
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status on the samples, not 1:"; echo "$output"; exit 1
fi
reported=$(echo "$output" | grep -oE '^[^:]+:[0-9]+' | sort)
expected=$(cd "$samples" && grep -rnH 'role list$' --include='*.cpp' . | grep -oE '^[^:]+:[0-9]+' | sed 's|^\./||' | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the check reports each of the $(echo "$expected" | wc -l) role lists of the samples"

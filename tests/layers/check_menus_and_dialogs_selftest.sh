#!/usr/bin/env bash
# The menus-and-dialogs check reports every line of its samples marked
# "caught" and no other, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/menus_and_dialogs_samples"
set +e
output=$(bash "$here/check_menus_and_dialogs_on_heap.sh" "$samples" 2>&1)
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status on the samples, not 1:"; echo "$output"; exit 1
fi
reported=$(echo "$output" | grep -oE '^[^:]+:[0-9]+' | sort)
expected=$(cd "$samples" && grep -nH 'caught$' -r --include='*.cpp' . | grep -oE '^[^:]+:[0-9]+' | sed 's|^\./||' | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the check reports each of the $(echo "$expected" | wc -l) menus and dialogs of the samples"

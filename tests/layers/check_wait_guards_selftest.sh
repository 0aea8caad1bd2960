#!/usr/bin/env bash
# The wait check reports every line of wait_guard_samples marked "caught"
# and no other, so that it cannot pass by matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/wait_guard_samples"
set +e
output=$(bash "$here/check_wait_guards.sh" "$samples" 2>&1)
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status on the samples, not 1:"; echo "$output"; exit 1
fi
reported=$(echo "$output" | grep -oE '^[^:]+:[0-9]+' | sed 's|^.*/||' | sort)
expected=$(cd "$samples" && grep -nH 'caught$' --include='*.cpp' -r . | grep -oE '^[^:]+:[0-9]+' | sed 's|^.*/||' | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the check reports each of the $(echo "$expected" | wc -l) short waits of the samples"

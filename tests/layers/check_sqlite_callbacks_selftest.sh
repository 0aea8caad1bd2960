#!/usr/bin/env bash
# The SQLite callback check reports every function of
# sqlite_callback_samples that SQLite calls without SqliteCallback (the
# lines marked "bypass") and nothing else there, so that it cannot pass by
# matching nothing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
samples="$here/sqlite_callback_samples/src"
set +e
output=$(bash "$here/check_sqlite_callbacks.sh" "$samples" 2>&1)
status=$?
set -e
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status on the samples, not 1:"; echo "$output"; exit 1
fi
reported=$(echo "$output" | grep -oE '^[^:]+\.(cpp|h):[0-9]+' | sort)
expected=$(cd "$samples" && grep -rnH 'bypass$' --include='*.cpp' . | grep -oE '^[^:]+:[0-9]+' | sed 's|^\./||' | sort)
if [ "$reported" != "$expected" ]; then
  echo "reported:"; echo "$reported"; echo "expected:"; echo "$expected"; exit 1
fi
echo "the check reports each of the $(echo "$expected" | wc -l) bypasses of the samples"

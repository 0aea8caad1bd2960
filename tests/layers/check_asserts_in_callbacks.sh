#!/usr/bin/env bash
# Fails when a test puts a fatal assertion (ASSERT_…) inside a callback that
# the event loop runs later (QTimer::singleShot, QMetaObject::invokeMethod,
# callOnTimeout): a failing ASSERT there returns from the callback only, and
# the code under test then waits for an answer that never comes, so the test
# hangs instead of failing. Such steps go through answerSoon
# (tests/support/answer_soon.h), which closes the modal windows after a
# fatal failure. Each form has a sample in callback_assert_samples.
set -euo pipefail
tests="${1:?usage: check_asserts_in_callbacks.sh TESTS_DIR}"
found=$(find "$tests" \( -path '*/layers' -prune \) -o \( -name '*.cpp' -o -name '*.h' \) -print | sort |
    xargs perl -0777 -ne '
    while (/(?:QTimer::singleShot|QMetaObject::invokeMethod|\bcallOnTimeout)\s*(\((?:[^()]++|(?1))*\))/g) {
        my $call = $1;
        my $start = pos($_) - length($call);
        while ($call =~ /\bASSERT_[A-Z_]+\s*\(/g) {
            my $line = 1 + (substr($_, 0, $start + pos($call)) =~ tr/\n//);
            print "$ARGV:$line: fatal assertion inside a later callback\n";
        }
    }')
if [[ -n "$found" ]]; then
    echo "A fatal assertion in a callback the event loop runs later hangs the test when it fails; use answerSoon (tests/support/answer_soon.h):" >&2
    echo "$found" >&2
    exit 1
fi

#!/usr/bin/env bash
# Fails when a test wait that must succeed (ASSERT_TRUE/EXPECT_TRUE around
# QTest::qWaitFor or a test's own spinUntil/waitUntil helper) gives up
# sooner than the shared hang guard, or after Qt's default of five seconds,
# or when such a helper's default bound is another: on a machine whose every
# core is busy such a bound decides the outcome instead of the behaviour
# under test. Waits that check something does not happen keep their short
# bounds.
set -euo pipefail
tests="${1:?usage: check_wait_guards.sh TESTS_DIR}"
found=$(find "$tests" -name '*.cpp' -o -name '*.h' | sort | xargs perl -0777 -ne '
    while (/(?:ASSERT|EXPECT)_TRUE\(\s*(QTest::qWaitFor|\w*(?:[Ss]pinUntil|[Ww]aitUntil))(\((?:[^()]++|(?2))*\))/g) {
        my $helper = $1 ne "QTest::qWaitFor";
        my $args = $2;
        my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//);
        if ($args =~ /,\s*(\d[\d\x27]*)\s*\)\z/) {
            (my $n = $1) =~ s/\x27//g;
            print "$ARGV:$line: gives up after $n ms\n" if $n < 120000;
        } elsif (!$helper && $args !~ /,\s*k\w+\s*\)\z/) {
            print "$ARGV:$line: no bound (Qt gives up after 5 s)\n";
        }
    }
    while (/bool\s+(\w*(?:[Ss]pinUntil|[Ww]aitUntil))\s*\([^{;]*?\bint\s+\w+\s*=\s*([^,)\s]+)/g) {
        my $line = 1 + (substr($_, 0, pos($_)) =~ tr/\n//);
        print "$ARGV:$line: $1 gives up by default after $2\n" if $2 ne "kWaitGuardMs";
    }')
if [[ -n "$found" ]]; then
    echo "Waits that must succeed give up only at kWaitGuardMs (tests/support/wait_guard.h):" >&2
    echo "$found" >&2
    exit 1
fi

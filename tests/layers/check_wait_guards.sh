#!/usr/bin/env bash
# Fails when a test wait that must succeed gives up sooner than the shared
# hang guard (tests/support/wait_guard.h): on a machine whose every core is
# busy such a bound decides the outcome instead of the behaviour under test.
# Forms it reads, each with a sample in wait_guard_samples:
# - QTest::qWaitFor with a numeric bound under the guard, or with none
#   (Qt's five seconds), wherever its result goes, unless it is the argument
#   of EXPECT_FALSE/ASSERT_FALSE (a wait that checks something does not
#   happen keeps its short bound);
# - ASSERT_TRUE/EXPECT_TRUE around a test's own spinUntil/waitUntil helper
#   with a numeric bound under the guard;
# - QTRY_COMPARE/QTRY_VERIFY without a bound, and their _WITH_TIMEOUT forms
#   with a numeric bound under the guard;
# - a helper whose name says it waits (wait, settle, until, shown, loaded)
#   with a time parameter (…Ms, …ms, timeout…) defaulting to anything but
#   kWaitGuardMs.
set -euo pipefail
tests="${1:?usage: check_wait_guards.sh TESTS_DIR}"
found=$(find "$tests" \( -path '*/layers' -prune \) -o \( -name '*.cpp' -o -name '*.h' \) -print | sort |
    xargs perl -0777 -ne '
    sub line_at { 1 + (substr($_, 0, $_[0]) =~ tr/\n//) }
    sub under_guard { (my $n = $_[0]) =~ s/\x27//g; $n < 120000 ? $n : undef }
    while (/QTest::qWaitFor(\((?:[^()]++|(?1))*\))/g) {
        my $args = $1;
        my $start = pos($_) - length($args) - length("QTest::qWaitFor");
        my $from = $start > 40 ? $start - 40 : 0;
        next if substr($_, $from, $start - $from) =~ /_FALSE\(\s*\z/;
        my $line = line_at($start);
        if ($args =~ /,\s*([\w\x27]+)\s*\)\z/) {
            my $bound = $1;
            if ($bound =~ /^\d/ && defined(my $n = under_guard($bound))) {
                print "$ARGV:$line: gives up after $n ms\n";
            }
        } else {
            print "$ARGV:$line: no bound (Qt gives up after 5 s)\n";
        }
    }
    while (/(?:ASSERT|EXPECT)_TRUE\(\s*\w*(?:[Ss]pinUntil|[Ww]aitUntil)(\((?:[^()]++|(?1))*\))/g) {
        my $args = $1;
        if ($args =~ /,\s*(\d[\d\x27]*)\s*\)\z/ && defined(my $n = under_guard($1))) {
            print "$ARGV:" . line_at(pos($_)) . ": gives up after $n ms\n";
        }
    }
    while (/QTRY_(?:COMPARE|VERIFY)(_WITH_TIMEOUT)?(\((?:[^()]++|(?2))*\))/g) {
        my ($with, $args) = ($1, $2);
        my $line = line_at(pos($_) - length($args));
        if (!$with) {
            print "$ARGV:$line: no bound (Qt gives up after 5 s)\n";
        } elsif ($args =~ /,\s*(\d[\d\x27]*)\s*\)\z/ && defined(my $n = under_guard($1))) {
            print "$ARGV:$line: gives up after $n ms\n";
        }
    }
    while (/\b(\w*(?:[Ww]ait|[Ss]ettle|[Uu]ntil|[Ss]hown|[Ll]oaded)\w*)\s*\([^{;()]*?\bint\s+\w*(?:[Mm]s|[Tt]imeout)\w*\s*=\s*([^,)\s]+)/g) {
        print "$ARGV:" . line_at(pos($_)) . ": $1 gives up by default after $2\n" if $2 ne "kWaitGuardMs";
    }')
if [[ -n "$found" ]]; then
    echo "Waits that must succeed give up only at kWaitGuardMs (tests/support/wait_guard.h):" >&2
    echo "$found" >&2
    exit 1
fi

#!/usr/bin/env bash
# Fails when a function of the program that SQLite calls does not run its
# body through SqliteCallback (src/data/sqlite/sqlite_callback.h): an
# exception must never unwind through SQLite's C frames. The functions
# SQLite calls are those whose address is handed to an sqlite3_* call or
# set in an sqlite3_* structure (hooks, the authorizer, progress and busy
# handlers, allocator methods), and every SQL function (a function taking
# sqlite3_context*, int, sqlite3_value**). Each is reported at its
# definition, as "file:line: name".
set -euo pipefail
src="${1:?usage: check_sqlite_callbacks.sh SRC_DIR}"

cd "$src"
files=$(find . \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
perl -e '
use strict;
use warnings;
my (%text, @order);
for my $file (@ARGV) {
    open(my $in, "<", $file) or die "$file: $!";
    local $/;
    my $t = <$in>;
    close $in;
    # Comments out, lines kept: a comment may name what it speaks of.
    $t =~ s{/\*.*?\*/}{my $c = $&; $c =~ s/[^\n]/ /g; $c}gse;
    $t =~ s{(^|[\s;{}(),])//[^\n]*}{$1}gm;
    $text{$file} = $t;
    push @order, $file;
}
my $args = qr/(?:[^()]|\((?:[^()]|\([^()]*\))*\))*/s;
# The functions handed over, by the name they are handed over under: a
# qualified one is looked for everywhere, a plain name (and a member
# defined in its class) in the file that hands it over.
my (%local, %qualified);
my $note = sub {
    my ($file, $a) = @_;
    while ($a =~ /&\s*((?:\w+::)*)(\w+)\b(?!\s*[(.\[]|\s*->)/g) {
        $local{$file}{$2} = 1;
        $qualified{"$1$2"} = 1 if $1 ne "";
    }
};
for my $file (@order) {
    my $t = $text{$file};
    $note->($file, $1) while $t =~ /\bsqlite3_\w+\s*\(($args)\)/gs;
    $note->($file, $1) while $t =~ /\bsqlite3_\w+\s+\w+\s*(?:=\s*)?\{([^{}]*)\}/gs;
}
my $sqlFunction = qr/\(\s*sqlite3_context\s*\*\s*\w*\s*,\s*int\s+\w*\s*,\s*sqlite3_value\s*\*\*\s*\w*\s*\)/;
my $failed = 0;
for my $file (@order) {
    my $t = $text{$file};
    while ($t =~ /(?<![\w:.>])((?:\w+::)*(\w+))\s*(\((?:[^;{}()]|\([^()]*\))*\))\s*(?:const\s*)?(?:noexcept\s*)?(?:->\s*[\w:*&<> ]+?\s*)?\{/gs) {
        my ($name, $last, $params, $start) = ($1, $2, $3, $-[1]);
        my $open = pos($t) - 1;
        next if $last =~ /^(if|for|while|switch|catch|return|sizeof)$/;
        next unless $qualified{$name} || ($name eq $last && $local{$file}{$last}) || $params =~ /^$sqlFunction$/;
        # The body, to its closing brace.
        my ($depth, $end) = (0, $open);
        for (my $i = $open; $i < length $t; ++$i) {
            my $c = substr($t, $i, 1);
            ++$depth if $c eq "{";
            if ($c eq "}") { --$depth; if ($depth == 0) { $end = $i; last; } }
        }
        my $body = substr($t, $open, $end - $open + 1);
        next if $body =~ /\bSqliteCallback::(run|function)\b/;
        my $line = 1 + (substr($t, 0, $start) =~ tr/\n//);
        print "$file:$line: $name\n";
        $failed = 1;
        pos($t) = $open + 1;
    }
}
exit $failed;
' $files > /tmp/sqlite_callbacks.$$ || {
    status=$?
    if [ "$status" -eq 1 ]; then
        echo "Functions SQLite calls that do not run through SqliteCallback:" >&2
        cat /tmp/sqlite_callbacks.$$
        rm -f /tmp/sqlite_callbacks.$$
        exit 1
    fi
    rm -f /tmp/sqlite_callbacks.$$
    exit "$status"
}
rm -f /tmp/sqlite_callbacks.$$

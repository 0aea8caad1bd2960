#!/usr/bin/env bash
# Fails when code under src/ keeps a list of the program's tables of its own
# instead of asking TableRoles (src/data/sqlite/table_roles.*), the one
# catalogue of what each table is. The table names are those the catalogue
# names (its entries {"name", ...}, the prefixes meta_ and sqlite_ included).
# A name counts where it stands as a whole string literal ("sync_log",
# QStringLiteral("sync_log"), not SQL text that mentions it). Reported, as
# FILE:LINE of the first name:
#  - a list in braces (an array, a QStringList, a range of a for loop)
#    whose own elements hold two or more different catalogued names; a name
#    inside an element's own braces belongs to that element ({"meta_field",
#    "entity_key"} pairs a table with its column: facts of one table);
#  - one statement (the text between ";", "{" and "}") that compares a name
#    with two or more different catalogued names (==, !=, stricmp, compare,
#    startsWith) or builds a list of them (<<, +, append).
# Comments and character literals are not read. The catalogue itself is not
# checked.
set -euo pipefail
src="${1:?usage: check_table_role_lists.sh SRC_DIR [CATALOGUE]}"
catalogue="${2:-$src/data/sqlite/table_roles.cpp}"
[ -f "$catalogue" ] || { echo "no catalogue at $catalogue"; exit 2; }
names=$(grep -oE '^[[:space:]]*\{"[A-Za-z0-9_]+",' "$catalogue" | grep -oE '"[^"]+"' | tr -d '"' | sort -u)
[ -n "$names" ] || { echo "the catalogue $catalogue names no table"; exit 2; }
catalogue_abs=$(cd "$(dirname "$catalogue")" && pwd)/$(basename "$catalogue")
cd "$src"
files=$(find . -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
[ -n "$files" ] || { echo "no sources under $src"; exit 2; }

found=$(NAMES="$names" CATALOGUE="$catalogue_abs" perl -e '
  use strict; use warnings; use Cwd qw(abs_path);
  my %name = map { lc($_) => 1 } split /\n/, $ENV{NAMES};
  my @out;
  for my $file (@ARGV) {
    next if abs_path($file) eq $ENV{CATALOGUE};
    open my $fh, "<", $file or die "$file: $!";
    local $/; my $text = <$fh>; close $fh;
    # Comments become blanks, line breaks kept, so offsets keep their lines.
    $text =~ s{(//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27)}{
      my $t = $1; ($t =~ m{^(?:/[/*]|\x27)}) ? ($t =~ s/[^\n]/ /gr) : $t }gse;
    # Whole literals that are catalogued names, by offset.
    my @hits;
    while ($text =~ /(?<![A-Za-z0-9_"])(?:u8|u|L)?"([A-Za-z0-9_]+)"/g) {
      push @hits, [$-[0], lc $1] if $name{lc $1};
    }
    next if @hits < 2;
    my $lineOf = sub { my $at = shift; (substr($text, 0, $at) =~ tr/\n//) + 1 };
    my %reported;
    my $report = sub {
      my ($from, $to, @inner) = @_;
      my (%seen, $first);
      HIT: for my $h (@hits) {
        next if $h->[0] < $from || $h->[0] >= $to;
        for my $span (@inner) { next HIT if $h->[0] > $span->[0] && $h->[0] < $span->[1] }
        $first //= $h->[0];
        $seen{$h->[1]} = 1;
      }
      return unless keys %seen >= 2;
      my $line = $lineOf->($first);
      push @out, "$file:$line" unless $reported{$line}++;
    };
    # Initializers in braces, matched to their closing brace.
    my (@open, @ends);
    my $len = length $text;
    for (my $i = 0; $i < $len; ++$i) {
      my $c = substr($text, $i, 1);
      if ($c eq "\"") { my $j = index($text, "\"", $i + 1);
        while ($j > 0 && substr($text, $j - 1, 1) eq "\\") { $j = index($text, "\"", $j + 1) }
        $i = $j < 0 ? $len : $j; next }
      if ($c eq "{") {
        my $before = substr($text, 0, $i);
        my $init = $before =~ /(?:[=(,:{]|\breturn)\s*\z/ || $before =~ /[A-Za-z0-9_\]>]\z/;
        $init = 0 if $before =~ /(?:\b(?:const|else|try|do|noexcept|override|namespace)|\))\s*\z/;
        push @open, [$i, $init, []];
        push @ends, $i unless $init;
      } elsif ($c eq "}" && @open) {
        my ($at, $init, $inner) = @{ pop @open };
        $report->($at, $i, @$inner) if $init;
        push @{ $open[-1][2] }, [$at, $i] if @open;
        push @ends, $i unless $init;
      } elsif ($c eq ";") {
        push @ends, $i;
      }
    }
    # Statements (ended by ";" or the brace of a block) that compare with names
    # or build a list of them; the operators are read outside literals.
    (my $code = $text) =~ s{"((?:\\.|[^"\\\n])*)"}{q(") . (" " x length $1) . q(")}ge;
    my $start = 0;
    for my $end (sort { $a <=> $b } @ends, $len) {
      my $statement = substr($code, $start, $end - $start);
      $report->($start, $end)
        if $statement =~ /==|!=|stricmp|\bcompare\s*\(|startsWith|<<|\+|\bappend\s*\(/;
      $start = $end + 1;
    }
  }
  print map { s{^\./}{}r . "\n" } sort @out;
' $files)
if [ -n "$found" ]; then
  echo "$found"
  echo "tables are sorted by role in one place only: ask TableRoles (data/sqlite/table_roles.h)"
  exit 1
fi
echo "no table role list outside TableRoles"

#!/usr/bin/env bash
# Checks the two man pages: groff renders them without a warning, each has the usual sections,
# deb-publish(1) documents in ENVIRONMENT exactly the variables of the README's settings table
# and every variable that `deb-publish --help` names, and deb-publish-standin(1) documents in
# OPTIONS exactly the options that `deb-publish-standin --help` names, and shows whole each quoted
# answer that it shows.
# Arguments: the source directory, the configured deb-publish.1, and the two programs.
set -euo pipefail
source_dir=$1
tool_page=$2
tool=$3
standin=$4
standin_page="$source_dir/man/deb-publish-standin.1"

failed=0
fail() { echo "$*"; failed=1; }

# The names of environment variables in standard input, one a line, sorted and unique.
variables() {
  grep -oE 'PLUGIN_[A-Z_]+|HTTPS_PROXY|https_proxy|NO_PROXY|no_proxy|SSL_CERT_FILE|SSL_CERT_DIR' |
    LC_ALL=C sort -u || true
}
# The long options in standard input, one a line, sorted and unique.
options() { sed 's/\\-/-/g' | grep -oE -- '--[a-z][a-z-]*' | LC_ALL=C sort -u || true; }
# The lines of man page $1's section $2, without its heading.
section() { awk -v name=".SH $2" '/^\.SH / { inside = ($0 == name) ; next } inside' "$1"; }
# The tag lines of a section's .TP entries (the line after each .TP).
tags() { awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }'; }
words() { tr '\n' ' ' <<<"$1"; }
# Compares two sorted lists: NAME-A LIST-A NAME-B LIST-B; each side must hold the other.
same() {
  local missing extra
  missing=$(LC_ALL=C comm -23 <(echo "$2") <(echo "$4"))
  extra=$(LC_ALL=C comm -13 <(echo "$2") <(echo "$4"))
  [[ -z "$missing" ]] || fail "in $1 but not in $3: $(words "$missing")"
  [[ -z "$extra" ]] || fail "in $3 but not in $1: $(words "$extra")"
}

for page in "$tool_page" "$standin_page"; do
  warnings=$(LC_ALL=C.UTF-8 groff -ww -z -man -Tutf8 "$page" 2>&1)
  [[ -z "$warnings" ]] || fail "groff warns on $page: $warnings"
  rendered=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>&1)
  [[ "$rendered" == *NAME* ]] || fail "man -l $page shows no NAME section: $rendered"
  headings=$(grep -E '^\.SH ' "$page" | tr '\n' '|')
  for heading in NAME SYNOPSIS DESCRIPTION 'EXIT STATUS' EXAMPLES 'SEE ALSO'; do
    [[ "$headings" == *".SH $heading|"* ]] || fail "$page has no section $heading"
  done
done

echo "== deb-publish(1) ENVIRONMENT"
man_variables=$(section "$tool_page" ENVIRONMENT | tags | variables)
[[ -n "$man_variables" ]] || fail "$tool_page: no variable in ENVIRONMENT"
readme_variables=$(awk '/^#+ / { inside = ($0 ~ /^#+ Settings$/); next }
                        inside && /^\|/ { split($0, cell, "|"); print cell[2] }' \
                     "$source_dir/README.md" | variables)
[[ -n "$readme_variables" ]] || fail "README.md: no settings table under a heading \"Settings\""
same "the README's settings table" "$readme_variables" "deb-publish(1) ENVIRONMENT" \
  "$man_variables"
# --help names the settings in short; it may leave out one that the man page documents, never
# the other way round.
help_variables=$("$tool" --help | variables)
[[ -n "$help_variables" ]] || fail "deb-publish --help names no variable"
not_in_man=$(LC_ALL=C comm -23 <(echo "$help_variables") <(echo "$man_variables"))
[[ -z "$not_in_man" ]] || fail "in deb-publish --help but not in deb-publish(1) ENVIRONMENT: \
$(words "$not_in_man")"

echo "== deb-publish-standin(1) OPTIONS"
same "deb-publish-standin --help" "$("$standin" --help | options)" \
  "deb-publish-standin(1) OPTIONS" "$(section "$standin_page" OPTIONS | tags | options)"
# Each quoted answer that --help shows ({"error":"..."}) is whole in the rendered page, its
# spaces kept: a quote in a macro's argument ends the argument.
standin_rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$standin_page" 2>&1 | tr -s ' \n' '  ')
while IFS= read -r answer; do
  [[ "$standin_rendered" == *"$answer"* ]] ||
    fail "deb-publish-standin(1) does not show $answer whole"
done < <("$standin" --help | grep -oE '\{"[^}]*\}')
exit "$failed"

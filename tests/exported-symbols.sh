#!/bin/sh
# Compares the library's dynamic symbols with the expected list: names
# missing from the library and names it should not export both fail.
# usage: exported-symbols.sh LIBRARY EXPECTED-LIST
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
grep -vE '^[[:space:]]*(#|$)' "$2" | sort >"$tmp/expected"
nm -D --defined-only "$1" | awk '{print $3}' | sort >"$tmp/actual"
missing=$(comm -23 "$tmp/expected" "$tmp/actual")
extra=$(comm -13 "$tmp/expected" "$tmp/actual")
[ -z "$missing" ] || printf 'not exported:\n%s\n' "$missing"
[ -z "$extra" ] || printf 'exported but not expected:\n%s\n' "$extra"
[ -z "$missing$extra" ] || exit 1
echo "exports: $(wc -l <"$tmp/expected") names, as listed"

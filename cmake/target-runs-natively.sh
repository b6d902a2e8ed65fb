#!/bin/sh
# Exit 0 when this machine's kernel executes programs that the compiler
# named as the first argument (with any further arguments) produces.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'int main(void) { return 0; }\n' >"$tmp/t.c"
cc=$1
shift
"$cc" "$@" -o "$tmp/t" "$tmp/t.c" 2>/dev/null
"$tmp/t" 2>/dev/null

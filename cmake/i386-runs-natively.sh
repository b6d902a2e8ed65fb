#!/bin/sh
# Exit 0 when this machine's kernel executes 32-bit x86 programs itself.
set -e
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'int main(void) { return 0; }\n' >"$tmp/t.c"
gcc -m32 -o "$tmp/t" "$tmp/t.c" 2>/dev/null
"$tmp/t" 2>/dev/null

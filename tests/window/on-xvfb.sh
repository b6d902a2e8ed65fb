#!/bin/sh
# Runs a command on a display of its own: a new Xvfb server (Debian's xvfb,
# which scripts/setup.sh installs) on the first free display number, ended
# when the command ends. The command's exit status is the script's.
#   tests/window/on-xvfb.sh COMMAND [ARG...]
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "on-xvfb: Xvfb is missing (scripts/setup.sh installs xvfb)" >&2; exit 1; }
dir=$(mktemp -d) || exit 1
# -displayfd: the server picks a free display and writes its number once it takes connections. -r: no
# auto-repeat, so a key a loaded machine holds down between its press and its release is one key press.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset -r 3>"$dir/display" 2>"$dir/xvfb.log" &
server=$!
i=0
while [ ! -s "$dir/display" ]; do
  if ! kill -0 "$server" 2>/dev/null || [ $i -ge 200 ]; then
    echo "on-xvfb: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    kill "$server" 2>/dev/null
    rm -rf "$dir"
    exit 1
  fi
  i=$((i + 1))
  sleep 0.05
done
DISPLAY=:$(cat "$dir/display")
export DISPLAY
"$@"
status=$?
kill "$server" 2>/dev/null
wait "$server" 2>/dev/null
rm -rf "$dir"
exit $status

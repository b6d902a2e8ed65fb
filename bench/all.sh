#!/usr/bin/env bash
# Every benchmark of bench/ in one run, ending with all their figure lines
# together, "NAME: ratio R (wall W, CPU C), target T: met" (or "missed"), so
# that the whole state shows at once.
#
#   bench/all.sh [--quick]
#
# Runs each bench/*.sh in turn but lib.sh (shared code), soak.sh (a long
# play that judges memory growth, not a ratio against a baseline; run it on
# its own) and this script, so a benchmark added later joins by being there.
# Their own output streams by as they run. --quick passes --cycles 5 to each
# (medians of five cycles: a first look, not a figure to quote). A script
# that fails or prints no figure line is named at the end; the exit status is
# 1 when one failed. ZNT_BUILD_DIR chooses the build folder (default build/).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) args=(--cycles 5); shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
  esac
done

. "$here/bench/lib.sh"
bench_load start
figure='^[^:]+: ratio [^ ]+ \(wall [^,]+, CPU [^)]+\), target .+: (met|missed)$'
out=$(mktemp)
trap 'rm -f "$out"' EXIT
figures=()
problems=()
for script in "$here"/bench/*.sh; do
  name=$(basename "$script")
  case $name in lib.sh | all.sh | soak.sh) continue ;; esac
  echo "== bench/$name ${args[*]}"
  bash "$script" "${args[@]}" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  mapfile -t found < <(grep -E "$figure" "$out")
  figures+=("${found[@]}")
  if [ "$status" != 0 ]; then
    problems+=("bench/$name failed (exit status $status)")
  elif [ ${#found[@]} = 0 ]; then
    problems+=("bench/$name printed no figure line")
  fi
done

echo
echo "== all figures"
printf '%s\n' "${figures[@]}"
for p in "${problems[@]}"; do echo "($p)"; done
missed=$(printf '%s\n' "${figures[@]}" | grep -c ': missed$')
echo "(${#figures[@]} figures, $missed missed)"
bench_load end
for p in "${problems[@]}"; do
  case $p in *failed*) exit 1 ;; esac
done
exit 0

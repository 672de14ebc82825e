#!/usr/bin/env bash
# Prints the slowest steps of a build from ninja's own log (.ninja_log), and the sum of all steps.
# A unity batch is listed with the sources it compiles. Compile steps are CPU-bound, so on a build
# from scratch with one job per free core the sum is close to the build's CPU time; for a true
# picture build with the cache off: CCACHE_DISABLE=1 cmake --build build/x (cache hits take ~0 s).
# Usage: tools/slowest.sh [build dir, default build/test] [how many, default 25]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/test}"
count="${2:-25}"
log="$build/.ninja_log"
[ -f "$log" ] || { echo "slowest: no $log (build first)" >&2; exit 1; }

# Each line: start ms, end ms, mtime, output, command hash. A step run again (a rebuild) is logged
# again: the last entry of each output is the one that counts.
awk -F'\t' '!/^#/ { dur[$4] = $2 - $1 } END { for (o in dur) printf "%.1f\t%s\n", dur[o] / 1000, o }' "$log" |
  sort -t$'\t' -k1,1gr |
  while IFS=$'\t' read -r secs out; do  # outputs that no longer exist (an old batch) are stale
    [ -e "$build/$out" ] && printf '%s\t%s\n' "$secs" "$out"
  done > "$build/.slowest.tmp" || true
trap 'rm -f "$build/.slowest.tmp"' EXIT

awk -F'\t' '{ s += $1; n++ } END { printf "%d steps, %.0f s in all\n", n, s }' "$build/.slowest.tmp"
head -n "$count" "$build/.slowest.tmp" | while IFS=$'\t' read -r secs out; do
  printf '%7.1f s  %s\n' "$secs" "$out"
  batch="$build/${out%.o}"
  if [[ "$out" == */Unity/unity_*.o && -f "$batch" ]]; then
    sed -n 's|^#include "\(.*\)"$|\1|p' "$batch" | sed "s|^$root/|             |"
  fi
done

#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those whose name matches $1).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
build="$root/build/bench"
echo "configuring $build (the first time can take a minute: CMake looks for the compiler and the packages)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF -DCORVANE_BENCH=ON
cmake --build "$build"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  n="$(basename "$b")"
  # A bench/<name>_ratio.py runs its program itself and sets the result beside a Python baseline.
  ratio="$root/bench/${n#bench_}_ratio.py"
  case "$n" in *"${1:-}"*)
    echo "== $n"
    if [ -f "$ratio" ]; then python3 "$ratio" "$b"; else "$b"; fi ;;
  esac
done

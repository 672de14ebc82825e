#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
build="$root/build/test"
jobs="$(nproc)"
echo "configuring $build (the first time can take a minute: CMake looks for the compiler and the packages)" >&2
# -Og, not -O1: the libraries under test compile in a quarter less time (most of the build is theirs)
# and the tests run in about 6 % more.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og" \
      -DCORVANE_SANITIZE=ON -DCORVANE_TESTS=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
# Two tests per core: the link tests spend much of their time waiting on loopback sockets and frame
# sleeps, so one per core leaves the cores idle a third of the time (2 cores: 144 s against 114 s).
ctest --output-on-failure -j "$((jobs * 2))" "$@"

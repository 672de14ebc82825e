#!/usr/bin/env bash
# Builds and starts the link server on 127.0.0.1:9920 over the headless editor's demo level.
# Extra arguments go to corvane-host (--port N, --project DIR, --no-plugin, --frames N).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/tools/setup.sh"
build="$root/build/release"
echo "configuring $build (the first time can take a minute: CMake looks for the compiler and the packages)" >&2
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVANE_TESTS=OFF
cmake --build "$build" --target corvane-host
exec "$build/host/corvane-host" "$@"

#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests and the benchmarks need; a no-op when all are there.
set -euo pipefail
PKGS=(build-essential cmake ninja-build ccache pkg-config python3 python3-dev
      nlohmann-json3-dev rapidjson-dev libssl-dev libcurl4-openssl-dev libzip-dev zlib1g-dev libdeflate-dev
      libspng-dev libturbojpeg0-dev libtinygltf-dev libstb-dev libassimp-dev libfmt-dev
      libgtest-dev libgmock-dev libbenchmark-dev libjemalloc-dev
      glslang-tools glslang-dev mesa-vulkan-drivers libvulkan-dev pybind11-dev)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}" >&2
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the build dependencies, builds the scan tool (Release, gcc, in
# build/) and scans the given images:
#   scripts/scan.sh testdata/sample_scene.jpg
# Options of the tool (--formats LIST, --json) may come before the images.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if (($# == 0)); then
  echo "usage: scripts/scan.sh [--formats LIST] [--json] IMAGE..." >&2
  exit 2
fi
"$root/scripts/install-deps.sh"
compilers=()
[[ -f "$root/build/CMakeCache.txt" ]] || compilers=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${compilers[@]}" >/dev/null
cmake --build "$root/build" --target scan -j"${JOBS:-$(nproc)}" >/dev/null
exec "$root/build/cli/scan" "$@"

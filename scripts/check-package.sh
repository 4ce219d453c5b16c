#!/usr/bin/env bash
# The installed library as an application meets it: installs a finished build
# tree into a scratch prefix, builds src/api/example on its own against the
# prefix, once through the CMake package and once through pkg-config, and runs
# both on the sample scene (a barcode must be found), on a missing file (the
# example must fail) and with a malformed logging variable (the library's
# load-time set-up must be linked in and stop the program).
#
#   scripts/check-package.sh BUILD_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)"
cd "$root"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
compiler="$(cache_value CMAKE_CXX_COMPILER)"

check_example() {
  local example="$1" out
  out="$("$example" testdata/sample_scene.jpg)"
  echo "$out"
  if ! grep -Eq '^testdata/sample_scene.jpg: [1-9][0-9]* barcode' <<<"$out"; then
    echo "check-package: $example found no barcode in the sample scene" >&2
    exit 1
  fi
  if "$example" "$scratch/missing.png" 2>/dev/null; then
    echo "check-package: $example exits 0 on an image it cannot read" >&2
    exit 1
  fi
  # The outer redirection silences the shell's note that the program aborted.
  if (env QUENFOR_LOGTOSTDERR=notabool "$example" testdata/sample_scene.jpg \
      >/dev/null 2>"$scratch/load.err"; exit) 2>/dev/null ||
      ! grep -q "Check absl::ParseFlag" "$scratch/load.err"; then
    echo "check-package: $example lacks the library's load-time set-up" >&2
    exit 1
  fi
}

echo "== example through find_package(vrq_barcode)"
cmake -S src/api/example -B "$scratch/example" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/example" >/dev/null
check_example "$scratch/example/barcode_scanner_example"

echo "== example through pkg-config vrq_barcode"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046  # pkg-config's flags are separate words.
"$compiler" -O1 src/api/example/barcode_scanner_example.cc -o "$scratch/example_pc" \
  $(pkg-config --cflags --libs vrq_barcode)
check_example "$scratch/example_pc"

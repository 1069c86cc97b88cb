#!/usr/bin/env bash
# Configures (once) and builds the project into build/ (or $VESL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${VESL_BUILD_DIR:-build}"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
if [ ! -f "$build_dir/build.ninja" ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESL_WERROR=$werror
fi
cmake --build "$build_dir" "$@"

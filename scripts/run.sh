#!/usr/bin/env bash
# Installs what Korvan needs, builds the program alone (no tests, no
# benchmarks) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir="${KORVAN_BUILD_DIR:-build}"
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${KORVAN_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target korvan
exec "$build_dir/app/korvan" "$@"

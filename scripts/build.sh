#!/usr/bin/env bash
# Configures and builds Korvan into build/ (or $KORVAN_BUILD_DIR).
# Extra arguments are passed to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${KORVAN_BUILD_DIR:-build}"
# Ninja schedules the many small test programs far better than make. A
# build directory made earlier keeps the generator it was made with.
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="${KORVAN_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
# Two jobs more than the cores: on a machine busy with other work the build
# still gets its share of the processors, and a job waiting on the disk
# leaves no core idle.
cmake --build "$build_dir" -j "$(( $(nproc) + 2 ))"

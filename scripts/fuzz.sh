#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or
# $KORVAN_FUZZ_BUILD_DIR) and runs each for a bounded time
# ($KORVAN_FUZZ_SECONDS, 45 by default) from the seeds in fuzz/corpus/.
# New inputs go to a temporary directory, never into the source tree; an
# input that fails is kept in the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${KORVAN_FUZZ_BUILD_DIR:-build-fuzz}"
seconds="${KORVAN_FUZZ_SECONDS:-45}"
generator=()
[ -f "$build_dir/CMakeCache.txt" ] || generator=(-G Ninja)
CC=clang CXX=clang++ cmake -S . -B "$build_dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKORVAN_BUILD_FUZZ=ON -DKORVAN_BUILD_GUI=OFF -DKORVAN_BUILD_TESTS=OFF \
  -DKORVAN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target s3_answer_fuzzer ec2_answer_fuzzer sdb_answer_fuzzer
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for target in s3_answer ec2_answer sdb_answer; do
  echo "== fuzzing ${target} for ${seconds} s"
  mkdir -p "$work/$target"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build_dir/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$build_dir/" "$work/$target" "fuzz/corpus/$target"
done

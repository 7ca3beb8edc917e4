#!/usr/bin/env bash
# Installs what the tests need, builds Korvan and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --test
scripts/build.sh
# Tests talk only to peers on 127.0.0.1.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${KORVAN_BUILD_DIR:-build}" --output-on-failure -j "$(nproc)" "$@"

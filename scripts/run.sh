#!/usr/bin/env bash
# Installs what Korvan needs, builds it and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [ -x build/app/korvan ]; then
  exec build/app/korvan "$@"
fi
echo "Built the client library; the desktop program is not part of this build yet."

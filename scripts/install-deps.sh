#!/usr/bin/env bash
# Installs the Debian packages and Python modules that building and testing
# Korvan need. Quick and silent when everything is already present.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config lld
  qt6-base-dev
  libcurl4-openssl-dev libxml2-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  openssl python3
  libsecret-1-dev gnome-keyring dbus
  xvfb xauth
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The local service peers of the tests run on moto (the AWS service mock)
# and, as a second storage peer, on s3rver from npm (tests/peers/s3rver/).
if [ "${1:-}" = "--test" ]; then
  if ! python3 -c 'import moto.server, werkzeug, botocore' 2>/dev/null; then
    python3 -m pip install --quiet 'moto[server]'
  fi
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  s3rver_dir="$(dirname "$0")/../tests/peers/s3rver"
  if [ ! -f "$s3rver_dir/node_modules/s3rver/package.json" ]; then
    mkdir -p "$s3rver_dir"
    npm install --silent --no-audit --no-fund --no-save --prefix "$s3rver_dir" s3rver@3.7.1
  fi
fi

#!/bin/sh
# Runs the Secret Service suite (the binary given first) in a private D-Bus
# session with a fresh keyring, unlocked with a password from stdin, in a
# throw-away home. Tells the suite whether the service could be started, so
# that it skips only when it truly cannot.
binary="$1"
shift
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -p "$home/run" && chmod 700 "$home/run"

if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    KORVAN_SECRET_SERVICE="not installed (dbus-run-session, gnome-keyring-daemon)" "$binary" "$@"
    exit $?
fi

HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
    dbus-run-session -- sh -c '
        binary="$1"
        shift
        if echo korvan-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
            KORVAN_SECRET_SERVICE=started
        else
            KORVAN_SECRET_SERVICE="gnome-keyring-daemon did not start"
        fi
        export KORVAN_SECRET_SERVICE
        exec "$binary" "$@"' sh "$binary" "$@"
